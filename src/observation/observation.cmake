pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)

target_sources(velmo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/accessibility_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_state_observation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_observation_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/redaction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/related_surfaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_units.cpp
)
target_link_libraries(velmo_core PUBLIC PkgConfig::UTF8PROC)

# The AT-SPI backend behind the accessibility interface.
target_sources(velmo_linux PRIVATE
  ${PROJECT_SOURCE_DIR}/src/platform/linux/atspi_accessibility.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/atspi_replies.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/atspi_role_mapping.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/atspi_bridges.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/dbus_call_batch.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/x11_window_at_point.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/xcb_connection.cpp
)
pkg_check_modules(ATSPI_HEADERS REQUIRED atspi-2)
target_include_directories(velmo_linux PRIVATE ${ATSPI_HEADERS_INCLUDE_DIRS})
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
target_link_libraries(velmo_linux PRIVATE PkgConfig::DBUS)
