# Desktop input: the lease and the executors on the fake desktop; XTest
# posting and the click over the service's socket on the headless desktop.
velmo_unit_test(input_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/foreground_input_coordinator_test.cpp
)
