velmo_unit_test(observation_tests
  ${CMAKE_CURRENT_LIST_DIR}/accessibility_readers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_snapshot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_observation_cache_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/related_surfaces_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_targeting_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_refind_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sheets_first_reads_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_context_summary_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_state_observation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/running_app_lookup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_harness_coordinator_test.cpp
)

velmo_desktop_test(observation_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/observation_desktop_test.cpp)
add_dependencies(observation_desktop_tests velmo-gtk-fixture)
target_compile_definitions(observation_desktop_tests PRIVATE VELMO_GTK_FIXTURE="$<TARGET_FILE:velmo-gtk-fixture>")

velmo_desktop_test(qt_observation_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/qt_observation_desktop_test.cpp)

velmo_desktop_test(observation_large_container_tests ${CMAKE_CURRENT_LIST_DIR}/large_container_desktop_test.cpp)
target_link_libraries(observation_large_container_tests PRIVATE PkgConfig::GIO)
add_dependencies(observation_large_container_tests velmo-large-list-fixture)
target_compile_definitions(observation_large_container_tests PRIVATE VELMO_LARGE_LIST_FIXTURE="$<TARGET_FILE:velmo-large-list-fixture>")

# Observations from the service's mirror of an application against fresh
# ones, after scripted changes of a GTK window and of gedit.
velmo_desktop_test(observation_mirror_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/observation_mirror_desktop_test.cpp)
