# Notification options, delivery requests, the plugin's commands, and delivery over a
# real session bus to a recording notification server (needs python3-dbus, python3-gi).
add_executable(notification_tests
  ${CMAKE_CURRENT_LIST_DIR}/notification_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notification_plugin_test.cpp)
target_include_directories(notification_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(notification_tests PRIVATE app_lib pivlo_context GTest::gtest_main)
gtest_discover_tests(notification_tests)

add_executable(notification_dbus_tests ${CMAKE_CURRENT_LIST_DIR}/notification_dbus_test.cpp)
target_compile_definitions(notification_dbus_tests PRIVATE
  PIVLO_NOTIFICATION_SERVER="${CMAKE_CURRENT_LIST_DIR}/notification_server.py")
target_include_directories(notification_dbus_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(notification_dbus_tests PRIVATE pivlo_services pivlo_platform_gtk
                      pivlo_test_support GTest::gtest_main)
gtest_discover_tests(notification_dbus_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60 LABELS gui)
