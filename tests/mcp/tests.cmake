# The MCP server's JSON-RPC core and lifecycle.
velmo_unit_test(mcp_unit_tests ${CMAKE_CURRENT_LIST_DIR}/mcp_session_test.cpp)
target_link_libraries(mcp_unit_tests PRIVATE velmo_mcp)
