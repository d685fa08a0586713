add_executable(velmo-bench-cache-memory ${CMAKE_CURRENT_LIST_DIR}/cache_memory_bench.cpp)
target_link_libraries(velmo-bench-cache-memory PRIVATE velmo_core)
