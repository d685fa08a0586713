# Desktop input: the foreground input lease and the input executors in
# velmo_core; XTest posting and the physical-device idle measure in the Linux
# backend.
target_sources(velmo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/foreground_input_coordinator.cpp
)
