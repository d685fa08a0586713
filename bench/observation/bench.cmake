add_executable(velmo-bench-cache-memory ${CMAKE_CURRENT_LIST_DIR}/cache_memory_bench.cpp)
target_link_libraries(velmo-bench-cache-memory PRIVATE velmo_core)

add_executable(velmo-bench-observe-calls ${CMAKE_CURRENT_LIST_DIR}/observe_calls_bench.cpp)
target_link_libraries(velmo-bench-observe-calls PRIVATE velmo_core velmo_linux velmo_linux_atspi)
