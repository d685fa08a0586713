velmo_unit_test(observation_tests
  ${CMAKE_CURRENT_LIST_DIR}/accessibility_readers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_snapshot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_observation_cache_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/related_surfaces_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_state_observation_test.cpp
)
