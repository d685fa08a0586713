# The platform's backends: the Linux pieces, each against its own library.
include(${CMAKE_CURRENT_LIST_DIR}/linux/tests.cmake)

# The roles the service tells apart, known by their text.
velmo_unit_test(platform_roles_tests ${CMAKE_CURRENT_LIST_DIR}/accessibility_roles_test.cpp)

# Image sizes read from file headers, before any decoder runs.
velmo_unit_test(platform_image_header_tests ${CMAKE_CURRENT_LIST_DIR}/image_file_header_test.cpp)
target_link_libraries(platform_image_header_tests PRIVATE ZLIB::ZLIB)

# A GTK 4 application through the service binary.
velmo_desktop_test(platform_gtk4_tests ${CMAKE_CURRENT_LIST_DIR}/gtk4_desktop_test.cpp)
