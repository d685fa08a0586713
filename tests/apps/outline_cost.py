"""What a window costs a model through the MCP server's observe tool, beside
what the service's own observation of it weighs and what a screenshot costs.

The MCP server is the one a host runs (build/bin/velmo-computer-use-mcp),
driven over stdio JSON-RPC against the row's service socket. Servers named in
VELMO_APPS_MCP_BASELINES (paths separated by ':', such as an older build) are
measured in the same run, beside it.

A screenshot of the suite's 1280x800 screen is taken as about 1,500 tokens (a
model's image cost is about width x height / 750 tokens: 1,365 here, rounded
up), and a token of outline as about 4 characters: a screenshot costs about
6,000 characters of outline.
"""
import json
import os
import select
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MCP_SERVER = os.path.join(ROOT, "build", "bin", "velmo-computer-use-mcp")
SCREENSHOT_TOKENS = 1500
CHARACTERS_PER_TOKEN = 4
SCREENSHOT_CHARACTERS = SCREENSHOT_TOKENS * CHARACTERS_PER_TOKEN
ANSWER_SECONDS = 60


class McpServer:
    """One MCP server on the service's socket, initialised as a host does."""

    def __init__(self, binary, socket_path):
        self.process = subprocess.Popen([binary], env=dict(os.environ, VELMO_COMPUTER_USE_SOCK=socket_path), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pending = b""
        self.next_id = 1
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "test-apps", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.process.stdin.write(json.dumps(message).encode() + b"\n")
        self.process.stdin.flush()

    def request(self, method, params):
        identifier = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": identifier, "method": method, "params": params})
        deadline = time.monotonic() + ANSWER_SECONDS
        while True:
            message = self.message(deadline)
            if message.get("id") == identifier:
                if "error" in message:
                    raise RuntimeError(f"MCP {method}: {message['error']}")
                return message["result"]

    def message(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise RuntimeError("the MCP server did not answer in time")
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("the MCP server closed its output")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def observed_through_mcp(binary, socket_path, pid, title):
    """The observe tool's outline and structured content, as a host gets them."""
    server = McpServer(binary, socket_path)
    try:
        arguments = {"pid": pid}
        if title:
            arguments["windowTitle"] = title
        result = server.request("tools/call", {"name": "observe", "arguments": arguments})
    finally:
        server.close()
    if result.get("isError"):
        raise RuntimeError(f"MCP observe: {result['content']}")
    text = "".join(part.get("text", "") for part in result["content"] if part.get("type") == "text")
    return text, result.get("structuredContent", {})


def compact_bytes(value):
    return len(json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode())


def baselines():
    return [path for path in os.environ.get("VELMO_APPS_MCP_BASELINES", "").split(":") if path]


def outline_cost(client, socket_path, pid, title):
    """The row's figures: the outline's characters and the structured
    content's bytes for this build's server and each baseline, and the bytes
    of the service's observation with the fields the observe tool asks for."""
    payload = {"targetPid": pid, "includeRelatedWindows": True, "openOverlays": True, "includeTextValues": True}
    if title:
        payload["windowTitle"] = title
    socket_bytes = len(client.raw_call("observe_app_state", payload))
    servers = []
    for binary in [MCP_SERVER] + baselines():
        text, structured = observed_through_mcp(binary, socket_path, pid, title)
        servers.append((len(text), compact_bytes(structured)))
    return {"socket": socket_bytes, "servers": servers}


def cost_summary(cost):
    characters, structured = cost["servers"][0]
    text = (f"outline {characters} characters ({characters / SCREENSHOT_CHARACTERS:.2f} of a screenshot's {SCREENSHOT_CHARACTERS}), "
            f"structured {structured} bytes, socket observation {cost['socket']} bytes")
    for index, (characters, structured) in enumerate(cost["servers"][1:], 1):
        text += f"; baseline {index}: outline {characters}, structured {structured}"
    return text


def cost_table(rows):
    """The figures of every measured row, one line each."""
    names = ["outline chars", "structured B"] + [f"base{index} {what}" for index in range(1, len(baselines()) + 1) for what in ("outline", "structured")]
    lines = [f"{'row':<20} {'socket JSON B':>13} " + " ".join(f"{name:>16}" for name in names) + f" {'outline/screenshot':>18}"]
    for name, cost in rows:
        figures = [figure for server in cost["servers"] for figure in server]
        lines.append(f"{name:<20} {cost['socket']:>13} " + " ".join(f"{figure:>16}" for figure in figures) +
                     f" {cost['servers'][0][0] / SCREENSHOT_CHARACTERS:>18.2f}")
    lines.append(f"(a screenshot: about {SCREENSHOT_TOKENS} tokens = {SCREENSHOT_CHARACTERS} characters at {CHARACTERS_PER_TOKEN} a token)")
    return "\n".join(lines)
