# The platform's backends: the Linux pieces, each against its own library.
include(${CMAKE_CURRENT_LIST_DIR}/linux/tests.cmake)

# A GTK 4 application through the service binary.
velmo_desktop_test(platform_gtk4_tests ${CMAKE_CURRENT_LIST_DIR}/gtk4_desktop_test.cpp)
