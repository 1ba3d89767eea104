# pivlo_add_subfolders(): adds every subfolder of the current folder that has a CMakeLists.txt,
# in name order; tests, benchmarks and fuzz targets keep one subfolder per subsystem. A subfolder
# with sources but no CMakeLists.txt is an error rather than a part of the build dropped unseen;
# one with data alone (test data, page fixtures) is left out.
function(pivlo_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${child})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${child})
    else()
      file(GLOB_RECURSE sources ${dir}/*.c ${dir}/*.cpp)
      if(sources)
        message(FATAL_ERROR "${dir} has sources but no CMakeLists.txt")
      endif()
    endif()
  endforeach()
endfunction()
