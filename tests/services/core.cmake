# The shell's core plugins over the platform double (window, webview, app, path, image,
# resources, menu), and their page scripts and queries in the real web engine.
add_executable(core_plugin_tests
  ${CMAKE_CURRENT_LIST_DIR}/core_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_path_app_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_resources_test.cpp)
target_include_directories(core_plugin_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(core_plugin_tests PRIVATE PIVLO_SHELL_VERSION="${PROJECT_VERSION}")
target_link_libraries(core_plugin_tests PRIVATE pivlo_services pivlo_menu pivlo_shell pivlo_context
                      GTest::gtest_main)
gtest_discover_tests(core_plugin_tests)

# The page side in the real web engine (needs a display).
# pivlo_test_support is defined after this folder (tests/support sorts later); linking resolves it.
add_executable(core_page_tests ${CMAKE_CURRENT_LIST_DIR}/core_page_test.cpp)
target_include_directories(core_page_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(core_page_tests PRIVATE pivlo_services pivlo_shell pivlo_context
                      pivlo_platform_gtk pivlo_test_support GTest::gtest)
gtest_discover_tests(core_page_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120 LABELS gui)

add_executable(core_drag_region_tests ${CMAKE_CURRENT_LIST_DIR}/core_drag_region_test.cpp)
target_include_directories(core_drag_region_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform
                           ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(core_drag_region_tests PRIVATE pivlo_services pivlo_platform_gtk
                      pivlo_test_support GTest::gtest_main)
gtest_discover_tests(core_drag_region_tests DISCOVERY_MODE PRE_TEST
                     PROPERTIES TIMEOUT 120 LABELS gui)
