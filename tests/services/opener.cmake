# The opener with real processes, and its scopes.
add_executable(opener_tests ${CMAKE_CURRENT_LIST_DIR}/opener_launch_test.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/opener_scope_test.cpp)
target_link_libraries(opener_tests PRIVATE pivlo_services GTest::gtest_main)
gtest_discover_tests(opener_tests)
