# The Linux backend, piece by piece; each test links only the piece it tests.

# atspi: the role table and the front window's choice need no bus; the reader against a GTK and a Qt window.
velmo_unit_test(platform_mapping_tests ${CMAKE_CURRENT_LIST_DIR}/atspi/reading/role_mapping_test.cpp ${CMAKE_CURRENT_LIST_DIR}/atspi/facade/front_window_test.cpp)
target_link_libraries(platform_mapping_tests PRIVATE velmo_linux_atspi_pure)

# atspi: what the backend keeps per application and how it reads a slow one,
# against applications the test plays itself.
velmo_unit_test(platform_atspi_tests ${CMAKE_CURRENT_LIST_DIR}/atspi/facade/per_application_state_test.cpp ${CMAKE_CURRENT_LIST_DIR}/atspi/reading/node_fetch_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/atspi/mirror/application_mirror_test.cpp ${CMAKE_CURRENT_LIST_DIR}/atspi/transport/application_server_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/atspi/reading/attributes_test.cpp)
pkg_check_modules(DBUS_TEST REQUIRED IMPORTED_TARGET dbus-1)
target_link_libraries(platform_atspi_tests PRIVATE velmo_linux_atspi PkgConfig::DBUS_TEST)

velmo_desktop_test(platform_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/atspi/accessibility_desktop_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/atspi/mirror/observation_mirrors_desktop_test.cpp ${CMAKE_CURRENT_LIST_DIR}/atspi/transport/application_server_desktop_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/atspi/mirror/silent_changes_desktop_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/atspi/gtk2_menu_desktop_test.cpp)
target_link_libraries(platform_desktop_tests PRIVATE velmo_linux_atspi)
add_dependencies(platform_desktop_tests velmo-gtk-fixture velmo-gtk2-menu-fixture)
target_compile_definitions(platform_desktop_tests PRIVATE VELMO_GTK_FIXTURE="$<TARGET_FILE:velmo-gtk-fixture>"
                                                          VELMO_GTK2_MENU_FIXTURE="$<TARGET_FILE:velmo-gtk2-menu-fixture>")

velmo_desktop_test(platform_survival_tests ${CMAKE_CURRENT_LIST_DIR}/atspi/target_survival_desktop_test.cpp)
target_link_libraries(platform_survival_tests PRIVATE velmo_linux_atspi)
add_dependencies(platform_survival_tests velmo-gtk-fixture)
target_compile_definitions(platform_survival_tests PRIVATE VELMO_GTK_FIXTURE="$<TARGET_FILE:velmo-gtk-fixture>")

# x11/input: keysyms as a table; XTest posting into a GTK window.
velmo_unit_test(platform_keysyms_tests ${CMAKE_CURRENT_LIST_DIR}/x11/input/keysyms_test.cpp)
target_link_libraries(platform_keysyms_tests PRIVATE velmo_linux_x11_input)

velmo_desktop_test(platform_event_posting_tests ${CMAKE_CURRENT_LIST_DIR}/x11/input/event_posting_desktop_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/x11/input/keyboard_layouts_desktop_test.cpp)
pkg_check_modules(XKB_TEST REQUIRED IMPORTED_TARGET xcb-xkb)
target_link_libraries(platform_event_posting_tests PRIVATE velmo_linux_x11_input PkgConfig::XKB_TEST PkgConfig::HELD_INPUT_XTEST)
add_dependencies(platform_event_posting_tests velmo-input-fixture)
target_compile_definitions(platform_event_posting_tests PRIVATE VELMO_INPUT_FIXTURE="$<TARGET_FILE:velmo-input-fixture>")

# x11/capture: pictures of the headless screen.
velmo_desktop_test(platform_screen_capture_tests ${CMAKE_CURRENT_LIST_DIR}/x11/capture/screen_capture_desktop_test.cpp)
target_link_libraries(platform_screen_capture_tests PRIVATE velmo_linux_capture PkgConfig::GTK)

# apps: desktop entries from private folders; the workspace on the headless desktop.
velmo_unit_test(platform_desktop_entry_tests ${CMAKE_CURRENT_LIST_DIR}/apps/desktop_entries_test.cpp ${CMAKE_CURRENT_LIST_DIR}/apps/accessible_launch_test.cpp)
target_link_libraries(platform_desktop_entry_tests PRIVATE velmo_linux_apps)

velmo_unit_test(platform_workspace_tests ${CMAKE_CURRENT_LIST_DIR}/apps/workspace_test.cpp)
target_link_libraries(platform_workspace_tests PRIVATE velmo_linux_apps PkgConfig::GTK)

# recognition: Tesseract on rendered text.
velmo_unit_test(platform_tesseract_tests ${CMAKE_CURRENT_LIST_DIR}/recognition/text_engine_test.cpp)
target_link_libraries(platform_tesseract_tests PRIVATE velmo_linux_recognition PkgConfig::OCR_TEST_CAIRO)
target_compile_definitions(platform_tesseract_tests PRIVATE VELMO_OCR_FIXTURES="${PROJECT_SOURCE_DIR}/tests/ocr/fixtures")

# wayland/gnome: the shell's window records, the backend's choice and the idle account, without a bus.
velmo_unit_test(platform_gnome_unit_tests ${CMAKE_CURRENT_LIST_DIR}/wayland/gnome/shell_window_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/wayland/gnome/desktop_backend_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wayland/gnome/idle_account_test.cpp)
target_link_libraries(platform_gnome_unit_tests PRIVATE velmo_linux_gnome_shell velmo_linux_desktop_backend velmo_linux_gnome_idle_account)

# wayland/gnome: native GTK 3 and GTK 4 windows on GNOME Shell's headless
# Wayland desktop, which the test starts itself (label "wayland"; skipped,
# status 77, where GNOME Shell is not installed). One desktop for the whole
# program: a shell takes seconds to start.
add_executable(platform_gnome_wayland_tests ${CMAKE_CURRENT_LIST_DIR}/wayland/gnome/gnome_shell_desktop_test.cpp)
target_link_libraries(platform_gnome_wayland_tests PRIVATE velmo_fake_desktop velmo_linux_gnome_shell velmo_linux_gnome_capture velmo_linux_recognition
                      GTest::gtest GTest::gtest_main)
add_dependencies(platform_gnome_wayland_tests velmo-computer-use-service velmo-computer-use-mcp velmo-gtk-fixture velmo-element-fixture)
target_compile_definitions(platform_gnome_wayland_tests PRIVATE VELMO_SERVICE_BINARY="$<TARGET_FILE:velmo-computer-use-service>"
                           VELMO_MCP_BINARY="$<TARGET_FILE:velmo-computer-use-mcp>"
                           VELMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELMO_GTK_FIXTURE="$<TARGET_FILE:velmo-gtk-fixture>"
                           VELMO_ELEMENT_FIXTURE="$<TARGET_FILE:velmo-element-fixture>")
add_test(NAME platform_gnome_wayland_tests
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --gnome-wayland $<TARGET_FILE:platform_gnome_wayland_tests>)
set_tests_properties(platform_gnome_wayland_tests PROPERTIES LABELS wayland SKIP_RETURN_CODE 77 TIMEOUT 300)

# x11/windows and monitors: a window's scale against its X window, the desktop's announced scale, as tables.
velmo_unit_test(platform_window_scale_tests ${CMAKE_CURRENT_LIST_DIR}/x11/windows/window_scale_test.cpp ${CMAKE_CURRENT_LIST_DIR}/x11/monitors_test.cpp)
target_link_libraries(platform_window_scale_tests PRIVATE velmo_linux_x11)
