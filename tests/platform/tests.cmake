pkg_check_modules(ATSPI_TEST_HEADERS REQUIRED atspi-2)
velmo_unit_test(platform_mapping_tests
  ${CMAKE_CURRENT_LIST_DIR}/atspi_role_mapping_test.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/atspi_role_mapping.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/atspi_bridges.cpp
)
target_include_directories(platform_mapping_tests PRIVATE ${ATSPI_TEST_HEADERS_INCLUDE_DIRS})

velmo_unit_test(platform_image_header_tests ${CMAKE_CURRENT_LIST_DIR}/image_file_header_test.cpp)
target_link_libraries(platform_image_header_tests PRIVATE ZLIB::ZLIB)

velmo_desktop_test(platform_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/atspi_accessibility_desktop_test.cpp)
target_link_libraries(platform_desktop_tests PRIVATE velmo_linux PkgConfig::GIO)
target_include_directories(platform_desktop_tests PRIVATE ${ATSPI_TEST_HEADERS_INCLUDE_DIRS})
add_dependencies(platform_desktop_tests velmo-gtk-fixture)
target_compile_definitions(platform_desktop_tests PRIVATE VELMO_GTK_FIXTURE="$<TARGET_FILE:velmo-gtk-fixture>")

velmo_desktop_test(platform_survival_tests ${CMAKE_CURRENT_LIST_DIR}/target_survival_desktop_test.cpp)
target_link_libraries(platform_survival_tests PRIVATE velmo_linux PkgConfig::GIO)
target_include_directories(platform_survival_tests PRIVATE ${ATSPI_TEST_HEADERS_INCLUDE_DIRS})
add_dependencies(platform_survival_tests velmo-gtk-fixture)
target_compile_definitions(platform_survival_tests PRIVATE VELMO_GTK_FIXTURE="$<TARGET_FILE:velmo-gtk-fixture>")

velmo_desktop_test(platform_gtk4_tests ${CMAKE_CURRENT_LIST_DIR}/gtk4_desktop_test.cpp)

velmo_desktop_test(platform_screen_capture_tests ${CMAKE_CURRENT_LIST_DIR}/screen_capture_desktop_test.cpp)
target_link_libraries(platform_screen_capture_tests PRIVATE velmo_linux_screen PkgConfig::GTK)
