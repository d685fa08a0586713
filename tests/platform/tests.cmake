pkg_check_modules(ATSPI_TEST_HEADERS REQUIRED atspi-2)
velmo_unit_test(platform_mapping_tests
  ${CMAKE_CURRENT_LIST_DIR}/atspi_role_mapping_test.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/atspi_role_mapping.cpp
)
target_include_directories(platform_mapping_tests PRIVATE ${ATSPI_TEST_HEADERS_INCLUDE_DIRS})
