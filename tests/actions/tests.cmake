# Application control: element actions and opening the test window on the fake
# desktop; the service's test window on the headless desktop.
target_sources(velmo_fake_desktop PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../fake/fake_workspace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fake/fake_harness_window.cpp
)

velmo_unit_test(actions_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/app_activation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_action_targeting_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_click_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_set_value_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_scroll_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_gui_harness_test.cpp
)
target_include_directories(actions_unit_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../input)

velmo_desktop_test(actions_service_tests ${CMAKE_CURRENT_LIST_DIR}/open_gui_harness_service_test.cpp)
target_link_libraries(actions_service_tests PRIVATE PkgConfig::XCB)

velmo_desktop_test(actions_element_service_tests ${CMAKE_CURRENT_LIST_DIR}/element_actions_service_test.cpp)
add_dependencies(actions_element_service_tests velmo-element-fixture)
target_compile_definitions(actions_element_service_tests PRIVATE VELMO_ELEMENT_FIXTURE="$<TARGET_FILE:velmo-element-fixture>")

velmo_desktop_test(actions_app_service_tests ${CMAKE_CURRENT_LIST_DIR}/app_control_service_test.cpp)
add_dependencies(actions_app_service_tests velmo-element-fixture velmo-recover-fixture)
target_compile_definitions(actions_app_service_tests PRIVATE VELMO_ELEMENT_FIXTURE="$<TARGET_FILE:velmo-element-fixture>"
  VELMO_RECOVER_FIXTURE="$<TARGET_FILE:velmo-recover-fixture>")
