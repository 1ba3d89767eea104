# The sign-in navigation policy.
add_executable(oauth_tests ${CMAKE_CURRENT_LIST_DIR}/oauth_policy_test.cpp)
target_link_libraries(oauth_tests PRIVATE app_lib GTest::gtest_main)
gtest_discover_tests(oauth_tests)

# The application's page plugins in a real web view (needs a display and python3-dbus).
add_executable(oauth_page_tests ${CMAKE_CURRENT_LIST_DIR}/oauth_page_test.cpp)
target_compile_definitions(oauth_page_tests PRIVATE
  PIVLO_NOTIFICATION_SERVER="${CMAKE_CURRENT_LIST_DIR}/notification_server.py")
target_include_directories(oauth_page_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(oauth_page_tests PRIVATE app_lib pivlo_context pivlo_loopback_http
                      GTest::gtest_main)
gtest_discover_tests(oauth_page_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120 LABELS gui)
