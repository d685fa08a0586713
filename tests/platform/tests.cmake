# The platform's backends: the Linux pieces, each against its own library.
include(${CMAKE_CURRENT_LIST_DIR}/linux/tests.cmake)

# The roles the service tells apart, known by their text.
velmo_unit_test(platform_roles_tests ${CMAKE_CURRENT_LIST_DIR}/accessibility_roles_test.cpp)

# Image sizes read from file headers, before any decoder runs.
velmo_unit_test(platform_image_header_tests ${CMAKE_CURRENT_LIST_DIR}/image_file_header_test.cpp)
target_link_libraries(platform_image_header_tests PRIVATE ZLIB::ZLIB)

# A GTK 4 application through the service binary.
velmo_desktop_test(platform_gtk4_tests ${CMAKE_CURRENT_LIST_DIR}/gtk4_desktop_test.cpp)

# Windows drawn at a toolkit scale, checked against the screen's pixels: one
# at a time, since each reads what the screen shows where its window stands.
add_executable(platform_scaled_tests ${CMAKE_CURRENT_LIST_DIR}/scaled_desktop_test.cpp)
target_link_libraries(platform_scaled_tests PRIVATE velmo_fake_desktop GTest::gtest GTest::gtest_main)
add_dependencies(platform_scaled_tests velmo-computer-use-service)
target_compile_definitions(platform_scaled_tests PRIVATE VELMO_SERVICE_BINARY="$<TARGET_FILE:velmo-computer-use-service>"
                                                         VELMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(platform_scaled_tests DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK velmo_scaled_fixture)

# Two monitors that leave part of the root on none, on a desktop of its own.
add_executable(platform_monitor_tests ${CMAKE_CURRENT_LIST_DIR}/monitors_desktop_test.cpp)
target_link_libraries(platform_monitor_tests PRIVATE velmo_fake_desktop GTest::gtest GTest::gtest_main)
add_dependencies(platform_monitor_tests velmo-computer-use-service)
target_compile_definitions(platform_monitor_tests PRIVATE VELMO_SERVICE_BINARY="$<TARGET_FILE:velmo-computer-use-service>"
                                                          VELMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME platform_monitor_tests
         COMMAND env VELMO_DESKTOP_MONITORS=2 VELMO_DESKTOP_SIZE=1280x800 ${PROJECT_SOURCE_DIR}/scripts/desktop-session $<TARGET_FILE:platform_monitor_tests>)
