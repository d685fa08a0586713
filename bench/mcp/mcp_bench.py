#!/usr/bin/python3
"""What the MCP server costs against the socket it wraps.

Run inside the headless desktop, with the service and the MCP server built:

    scripts/desktop-session /usr/bin/python3 bench/mcp/mcp_bench.py

It starts gedit, the service and the MCP server (on that same service, so
both paths reach the same process), then:

- bytes: the observe tool's outline of gedit's window against the JSON the
  service sends for observe_app_state of the same window (the response frame's
  body, as written on the socket);
- time: for three rounds, alternating sample by sample, a tools/call of
  observe (a line written to the server, its answer line read back) against
  observe_app_state sent straight to the socket (a frame written, the answer
  frame read back). Neither side parses the answer inside the timing.

Each round prints medians, 90th percentiles, their ratios and the load average.
"""
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import Client, service_with_gedit  # noqa: E402

SERVER = os.path.join(ROOT, "build", "bin", "velmo-computer-use-mcp")
ROUNDS = 3
SAMPLES = 15


def observe_direct(path, payload):
    """The raw response body of observe_app_state, on a connection of its own
    as the MCP server makes one per request."""
    client = Client(path)
    try:
        return client.raw_call("observe_app_state", payload)
    finally:
        client.close()


class Server:
    def __init__(self, environment):
        self.process = subprocess.Popen([SERVER], env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next_id = 0
        self.request("initialize", {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}})
        self.process.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
        self.process.stdin.flush()

    def raw(self, method, params):
        self.next_id += 1
        line = json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params}).encode() + b"\n"
        self.process.stdin.write(line)
        self.process.stdin.flush()
        return self.process.stdout.readline()

    def request(self, method, params):
        return json.loads(self.raw(method, params))["result"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def p90(samples):
    return sorted(samples)[int(0.9 * (len(samples) - 1))]


def main():
    with service_with_gedit() as (path, environment, _, gedit):
        server = Server(environment)
        try:
            compare(path, server, gedit.pid)
        finally:
            server.close()


def compare(path, server, pid):
    payload = {"targetPid": pid}
    arguments = {"name": "observe", "arguments": {"pid": pid}}
    direct_body = observe_direct(path, payload)
    observed = server.request("tools/call", arguments)
    outline = observed["content"][0]["text"].encode()
    if os.environ.get("VELMO_BENCH_SHOW_OUTLINE"):
        print(outline.decode())
    elements = json.loads(direct_body)["result"]["redaction"]["elementsVisited"]
    print(f"gedit, {elements} elements: outline {len(outline)} bytes, observe_app_state JSON {len(direct_body)} bytes "
          f"-> {len(outline) / len(direct_body):.3f}x (aim at most 0.3x)")

    for round_number in range(1, ROUNDS + 1):
        load = os.getloadavg()[0]
        direct, through = [], []
        for _ in range(SAMPLES):
            direct.append(timed(lambda: observe_direct(path, payload)))
            through.append(timed(lambda: server.raw("tools/call", arguments)))
        print(f"round {round_number} (load average {load:.2f}): observe_app_state median {statistics.median(direct) * 1000:.1f} ms, "
              f"p90 {p90(direct) * 1000:.1f} ms; tools/call observe median {statistics.median(through) * 1000:.1f} ms, "
              f"p90 {p90(through) * 1000:.1f} ms -> {statistics.median(through) / statistics.median(direct):.2f}x median, "
              f"{p90(through) / p90(direct):.2f}x p90 (aim at most 1.2x)")


if __name__ == "__main__":
    main()
