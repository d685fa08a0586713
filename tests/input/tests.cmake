# Desktop input: the lease and the executors on the fake desktop; the click
# and the other input operations over the service's socket on the headless
# desktop.
velmo_unit_test(input_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/click_executor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_writes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drag_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_drag_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/foreground_input_coordinator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/foreground_operations_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_press_executor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_executor_test.cpp
)
target_link_libraries(input_unit_tests PRIVATE ZLIB::ZLIB)

pkg_check_modules(INPUT_FIXTURE_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(velmo-input-fixture ${CMAKE_CURRENT_LIST_DIR}/input_fixture_app.cpp)
target_link_libraries(velmo-input-fixture PRIVATE PkgConfig::INPUT_FIXTURE_GTK)

velmo_desktop_test(input_service_tests
  ${CMAKE_CURRENT_LIST_DIR}/click_coordinate_service_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drag_service_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/harness_input_service_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_press_service_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_input_service_test.cpp
)
add_dependencies(input_service_tests velmo-input-fixture)
target_link_libraries(input_service_tests PRIVATE PkgConfig::HELD_INPUT_XTEST)
target_compile_definitions(input_service_tests PRIVATE VELMO_INPUT_FIXTURE="$<TARGET_FILE:velmo-input-fixture>")

velmo_desktop_test(input_clipboard_tests ${CMAKE_CURRENT_LIST_DIR}/clipboard_service_test.cpp)
target_link_libraries(input_clipboard_tests PRIVATE ZLIB::ZLIB)
