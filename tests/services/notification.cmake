# Notification options, delivery requests and identifiers.
add_executable(notification_tests ${CMAKE_CURRENT_LIST_DIR}/notification_options_test.cpp)
target_link_libraries(notification_tests PRIVATE pivlo_services GTest::gtest_main)
gtest_discover_tests(notification_tests)
