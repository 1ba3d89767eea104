# The opener with real processes, its scopes, and the sign-in navigation policy.
add_executable(opener_tests ${CMAKE_CURRENT_LIST_DIR}/opener_launch_test.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/opener_scope_test.cpp)
target_link_libraries(opener_tests PRIVATE pivlo_services GTest::gtest_main)
gtest_discover_tests(opener_tests)

add_executable(oauth_tests ${CMAKE_CURRENT_LIST_DIR}/oauth_policy_test.cpp)
target_link_libraries(oauth_tests PRIVATE app_lib GTest::gtest_main)
gtest_discover_tests(oauth_tests)
