# The MCP server's layer: JSON-RPC and the lifecycle, the server over pipes,
# the tool catalog with a recording service, the outline and references, the
# child service and its answers with a stand-in program.
velmo_unit_test(mcp_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/mcp_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/observation_outline_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shown_observation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/argument_checks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/computer_use_tools_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/restart_backoff_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_child_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stdio_server_test.cpp)
target_link_libraries(mcp_unit_tests PRIVATE velmo_mcp)
target_compile_definitions(mcp_unit_tests PRIVATE VELMO_FAKE_SERVICE="${CMAKE_CURRENT_LIST_DIR}/fake_service.py")

# The server binary end to end on the headless desktop, driven by the MCP
# SDK's own client over stdio; scripts/setup installs the client's packages
# from the lockfile.
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME mcp_sdk_client_tests
         COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 ${CMAKE_CURRENT_LIST_DIR}/sdk_client/mcp_server.test.mjs)
set_tests_properties(mcp_sdk_client_tests PROPERTIES RESOURCE_LOCK mcp_desktop_input
  ENVIRONMENT "VELMO_MCP_BINARY=$<TARGET_FILE:velmo-computer-use-mcp>;VELMO_SERVICE_BINARY=$<TARGET_FILE:velmo-computer-use-service>")

# The same over Streamable HTTP, with the SDK's HTTP client.
add_test(NAME mcp_sdk_http_client_tests
         COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 ${CMAKE_CURRENT_LIST_DIR}/sdk_client/mcp_http.test.mjs)
# The suites below post input on the one desktop, under the one foreground
# lock of their user: run at once, they would refuse each other's input.
set_tests_properties(mcp_sdk_http_client_tests PROPERTIES RESOURCE_LOCK mcp_desktop_input
  ENVIRONMENT "VELMO_MCP_BINARY=$<TARGET_FILE:velmo-computer-use-mcp>;VELMO_SERVICE_BINARY=$<TARGET_FILE:velmo-computer-use-service>")

# The HTTP transport over raw requests: tokens, origins, sessions, bad input,
# a client gone mid-drag and the stop signal.
add_test(NAME mcp_http_transport_tests COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/http_transport_test.py)
set_tests_properties(mcp_http_transport_tests PROPERTIES RESOURCE_LOCK mcp_desktop_input
  ENVIRONMENT "VELMO_MCP_BINARY=$<TARGET_FILE:velmo-computer-use-mcp>;VELMO_SERVICE_BINARY=$<TARGET_FILE:velmo-computer-use-service>")

# The server links nothing of accessibility, input or recognition.
add_test(NAME mcp_server_links_only_the_protocol_and_screen_capture
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/links_check.py $<TARGET_FILE:velmo-computer-use-mcp>)

# The HTTP transport's rules as tables, without the network.
velmo_unit_test(mcp_http_unit_tests ${CMAKE_CURRENT_LIST_DIR}/http/request_gates_test.cpp ${CMAKE_CURRENT_LIST_DIR}/http/http_session_test.cpp)
target_link_libraries(mcp_http_unit_tests PRIVATE velmo_mcp_http)
