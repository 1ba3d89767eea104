# The notification that announces a finished or failed download.
add_executable(download_notice_tests ${CMAKE_CURRENT_LIST_DIR}/download_notice_test.cpp)
target_link_libraries(download_notice_tests PRIVATE pivlo_services GTest::gtest_main)
gtest_discover_tests(download_notice_tests)
