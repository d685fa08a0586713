# Application control: the running-application lookup, application results
# and the built-in test window's coordinator in velmo_core; the Linux
# workspace and the GTK test window in the Linux backend.
pkg_check_modules(GIOUNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)

target_sources(velmo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_action_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_targeting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_harness_coordinator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_gui_harness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/running_app_lookup.cpp
)

set(velmo_actions_linux_dir ${CMAKE_CURRENT_LIST_DIR}/../platform/linux)
target_sources(velmo_linux PRIVATE
  ${velmo_actions_linux_dir}/desktop_entries.cpp
  ${velmo_actions_linux_dir}/gtk_harness_window.cpp
  ${velmo_actions_linux_dir}/linux_workspace.cpp
  ${velmo_actions_linux_dir}/x11_client_windows.cpp
)
target_link_libraries(velmo_linux PRIVATE PkgConfig::GIOUNIX)
