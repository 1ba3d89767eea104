# Reading notify options, building delivery requests, the sign-in check and launcher starts.
add_executable(notification_opener_bench ${CMAKE_CURRENT_LIST_DIR}/notification_opener_bench.cpp)
target_link_libraries(notification_opener_bench PRIVATE app_lib benchmark::benchmark)
