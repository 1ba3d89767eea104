# pivlo_embed_text(<target> <symbol> <file>): compiles <file> into the target as
#   extern const std::string_view <symbol>;   (namespace pivlo::embedded)
# so page scripts and data tables stay real files in the tree.
function(pivlo_embed_text target symbol file)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# pivlo_embed_scripts(<target> <script>...): embeds each page script `name.js` as
# pivlo::embedded::name_js.
function(pivlo_embed_scripts target)
  foreach(script ${ARGN})
    get_filename_component(stem ${script} NAME_WE)
    pivlo_embed_text(${target} ${stem}_js ${script})
  endforeach()
endfunction()
