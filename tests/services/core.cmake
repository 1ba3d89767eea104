# The shell's core plugins over the platform double (window, webview, app, path, image,
# resources, menu), and their page scripts and queries in the real web engine.
add_executable(core_plugin_tests
  ${CMAKE_CURRENT_LIST_DIR}/core_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_path_app_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_resources_test.cpp)
target_include_directories(core_plugin_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(core_plugin_tests PRIVATE PIVLO_SHELL_VERSION="${PROJECT_VERSION}")
target_link_libraries(core_plugin_tests PRIVATE pivlo_services pivlo_menu GTest::gtest_main)
gtest_discover_tests(core_plugin_tests)
