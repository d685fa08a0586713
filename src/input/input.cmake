# Desktop input: the foreground input lease and the input executors in
# velmo_core; XTest posting and the physical-device idle measure in the Linux
# backend.
target_sources(velmo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/click_element_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/click_executor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_writes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/foreground_input_coordinator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_executor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unicode_scalars.cpp
)

pkg_check_modules(XCB_INPUT REQUIRED IMPORTED_TARGET xcb-xtest xcb-xinput xcb-sync)
set(velmo_input_linux_dir ${CMAKE_CURRENT_LIST_DIR}/../platform/linux)
target_sources(velmo_linux PRIVATE
  ${velmo_input_linux_dir}/gtk_pasteboard.cpp
  ${velmo_input_linux_dir}/x11_event_posting.cpp
  ${velmo_input_linux_dir}/x11_input_connection.cpp
  ${velmo_input_linux_dir}/x11_input_idle.cpp
  ${velmo_input_linux_dir}/x11_input_keymap.cpp
  ${velmo_input_linux_dir}/x11_input_keysyms.cpp
  ${velmo_input_linux_dir}/x11_input_requests.cpp
  ${velmo_input_linux_dir}/x11_input_window_manager_sync.cpp
)
target_link_libraries(velmo_linux PRIVATE PkgConfig::XCB_INPUT)
