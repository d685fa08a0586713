# The MCP server's layer: JSON-RPC and the lifecycle, the tool catalog with a
# recording service, the outline and references, the child service with a
# stand-in program.
velmo_unit_test(mcp_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/mcp_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/observation_outline_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/argument_checks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/computer_use_tools_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_child_test.cpp)
target_link_libraries(mcp_unit_tests PRIVATE velmo_mcp)
target_compile_definitions(mcp_unit_tests PRIVATE VELMO_FAKE_SERVICE="${CMAKE_CURRENT_LIST_DIR}/fake_service.py")
