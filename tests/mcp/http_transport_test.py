#!/usr/bin/env python3
"""The MCP server's HTTP transport over raw requests, where an SDK client
would never send what a careless or hostile one does: no token or a wrong
one, a web page's origin, no session or an unknown one, bodies too large or
not JSON, half a request, too many sessions, and a client that goes away
in the middle of a drag. Runs on the headless desktop (scripts/desktop-session).
"""
import ctypes
import http.client
import json
import os
import pathlib
import re
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
MCP = os.environ.get("VELMO_MCP_BINARY", str(HERE / "../../build/bin/velmo-computer-use-mcp"))
SERVICE = os.environ.get("VELMO_SERVICE_BINARY", str(HERE / "../../build/bin/velmo-computer-use-service"))
NEWEST = "2025-11-25"
HARNESS_TITLE = "Velmo Computer Use Harness"
INITIALIZE = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
              "params": {"protocolVersion": NEWEST, "capabilities": {}, "clientInfo": {"name": "raw-http", "version": "1"}}}
SESSION_CAP = 64


def wait_for(what, probe, seconds=30):
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not happen within {seconds} s")
        time.sleep(0.05)


class Server:
    """The MCP server over HTTP on a free port, with a token file of its own."""

    def __init__(self, directory, extra=(), env=None, token_file=True):
        self.token = "raw-http-token-" + os.urandom(8).hex()
        args = [MCP, "--http", "127.0.0.1:0", *extra]
        if token_file:
            path = os.path.join(directory, "token")
            with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as file:
                file.write(self.token + "\n")
            args += ["--token-file", path]
        self.environment = {**os.environ, "OMP_THREAD_LIMIT": "1", **(env or {})}
        self.process = subprocess.Popen(args, env=self.environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.log = []
        threading.Thread(target=self._read_log, daemon=True).start()
        match = wait_for("the listening line", lambda: next((re.match(r"listening on http://127\.0\.0\.1:(\d+)/mcp$", line)
                                                             for line in self.log if line.startswith("listening")), None))
        self.port = int(match.group(1))

    def _read_log(self):
        for line in self.process.stderr:
            self.log.append(line.rstrip("\n"))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=20)
        self.process.stderr.close()

    def request(self, method="POST", body=None, headers=None, token=True, path="/mcp"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        sent = {"Content-Type": "application/json", "Accept": "application/json, text/event-stream"}
        if token:
            sent["Authorization"] = f"Bearer {self.token}"
        sent.update(headers or {})
        sent = {name: value for name, value in sent.items() if value is not None}
        data = body if isinstance(body, (bytes, str)) or body is None else json.dumps(body)
        connection.request(method, path, body=data, headers=sent)
        response = connection.getresponse()
        text = response.read().decode("utf-8")
        connection.close()
        return response.status, response.headers, text

    def initialize(self):
        status, headers, text = self.request(body=INITIALIZE)
        assert status == 200, (status, text)
        return headers["Mcp-Session-Id"]

    def call(self, session, message):
        status, headers, text = self.request(body=message, headers={"Mcp-Session-Id": session})
        if headers.get("Content-Type") == "text/event-stream":
            data = [line[len("data: "):] for line in text.split("\n") if line.startswith("data: ")]
            return status, json.loads(data[0]) if data else None
        return status, json.loads(text) if text else None


def framed_request(socket_path, kind, payload=None):
    body = json.dumps({"schemaVersion": 1, "kind": kind, "requestId": f"raw-{kind}", "payload": payload or {}}).encode()
    with socket.socket(socket.AF_UNIX) as connection:
        connection.connect(socket_path)
        connection.sendall(struct.pack(">I", len(body)) + body)
        received = b""
        while len(received) < 4 or len(received) < 4 + struct.unpack(">I", received[:4])[0]:
            chunk = connection.recv(65536)
            if not chunk:
                break
            received += chunk
    return json.loads(received[4:])


def held_buttons():
    """The pointer buttons the X server holds down."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    assert display, "no display"
    root = x11.XDefaultRootWindow(display)
    window = ctypes.c_ulong()
    child = ctypes.c_ulong()
    numbers = [ctypes.c_int() for _ in range(4)]
    mask = ctypes.c_uint()
    x11.XQueryPointer(ctypes.c_void_p(display), ctypes.c_ulong(root), ctypes.byref(window), ctypes.byref(child),
                      *[ctypes.byref(number) for number in numbers], ctypes.byref(mask))
    x11.XCloseDisplay(ctypes.c_void_p(display))
    return mask.value & 0x1F00


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(entry))
    return found


class HttpTransportTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="velmo-http-raw-")
        # No service listens here: nothing asked of the transport reaches one.
        self.server = Server(self.directory, env={"VELMO_COMPUTER_USE_SOCK": os.path.join(self.directory, "nobody.sock")})

    def tearDown(self):
        self.server.stop()
        subprocess.run(["rm", "-rf", self.directory], check=False)

    def test_every_method_without_the_right_token_is_unauthorized(self):
        for method in ["POST", "GET", "DELETE", "PUT"]:
            for authorization in [None, "Bearer wrong", f"Bearer {self.server.token}x", f"Basic {self.server.token}", f"Bearer {self.server.token[:-1]}"]:
                status, headers, _ = self.server.request(method, body=INITIALIZE if method == "POST" else None, token=False,
                                                         headers={"Authorization": authorization})
                self.assertEqual(status, 401, (method, authorization))
                self.assertTrue(headers["WWW-Authenticate"].startswith("Bearer"), headers)
        status, _, _ = self.server.request(path="/elsewhere", token=False)
        self.assertEqual(status, 401)

    def test_a_web_page_of_another_origin_is_forbidden(self):
        for origin in ["http://evil.example", f"http://localhost:{self.server.port + 1}", "null"]:
            status, _, _ = self.server.request(body=INITIALIZE, headers={"Origin": origin})
            self.assertEqual(status, 403, origin)
        for origin in [f"http://127.0.0.1:{self.server.port}", f"http://localhost:{self.server.port}"]:
            status, headers, _ = self.server.request(body=INITIALIZE, headers={"Origin": origin})
            self.assertEqual(status, 200, origin)

    def test_requests_outside_a_session_and_the_transports_rules(self):
        session = self.server.initialize()
        listing = {"jsonrpc": "2.0", "id": 2, "method": "tools/list"}
        for name, arguments, status in [
            ("no session", {"body": listing}, 400),
            ("an unknown session", {"body": listing, "headers": {"Mcp-Session-Id": "0" * 32}}, 404),
            ("an unknown revision", {"body": listing, "headers": {"Mcp-Session-Id": session, "MCP-Protocol-Version": "2024-01-01"}}, 400),
            ("a known revision", {"body": listing, "headers": {"Mcp-Session-Id": session, "MCP-Protocol-Version": NEWEST}}, 200),
            ("a notification", {"body": {"jsonrpc": "2.0", "method": "notifications/initialized"}, "headers": {"Mcp-Session-Id": session}}, 202),
            ("malformed JSON", {"body": "{not json", "headers": {"Mcp-Session-Id": session}}, 400),
            ("text instead of JSON", {"body": json.dumps(listing), "headers": {"Mcp-Session-Id": session, "Content-Type": "text/plain"}}, 415),
            ("another path", {"body": listing, "path": "/other"}, 404),
            ("GET", {"method": "GET", "headers": {"Mcp-Session-Id": session}}, 405),
            ("PATCH", {"method": "PATCH", "body": listing}, 405),
        ]:
            got, _, text = self.server.request(**arguments)
            self.assertEqual(got, status, f"{name}: {text}")
        status, _, text = self.server.request(body="{not json", headers={"Mcp-Session-Id": session})
        self.assertEqual(json.loads(text)["error"]["code"], -32700)
        self.assertEqual(self.server.request("DELETE", headers={"Mcp-Session-Id": session})[0], 204)
        self.assertEqual(self.server.request(body=listing, headers={"Mcp-Session-Id": session})[0], 404)
        self.assertEqual(self.server.request("DELETE", headers={"Mcp-Session-Id": session})[0], 404)

    def test_an_oversized_body_is_refused_and_its_connection_closed_cleanly(self):
        body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                           "params": {"name": "set_clipboard", "arguments": {"text": "x" * (6 * 1024 * 1024)}}}).encode()
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as connection:
            head = (f"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {self.server.token}\r\n"
                    f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()
            connection.sendall(head)
            try:
                connection.sendall(body)
            except (BrokenPipeError, ConnectionResetError):
                pass
            received = b""
            while chunk := connection.recv(65536):
                received += chunk
        self.assertTrue(received.startswith(b"HTTP/1.1 413 "), received[:200])
        self.assertIn(b"Connection: close", received)
        self.assertEqual(self.server.initialize() is not None, True)

    def test_half_a_request_is_dropped_while_others_are_served(self):
        started = time.monotonic()
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=45) as slow:
            slow.sendall(f"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {self.server.token}\r\n".encode())
            session = self.server.initialize()
            self.assertEqual(self.server.call(session, {"jsonrpc": "2.0", "id": 5, "method": "ping"}), (200, {"jsonrpc": "2.0", "id": 5, "result": {}}))
            self.assertEqual(slow.recv(1024), b"")
        self.assertLess(time.monotonic() - started, 35)

    def test_sessions_beyond_the_cap_are_refused_until_one_ends(self):
        sessions = [self.server.initialize() for _ in range(SESSION_CAP)]
        status, _, text = self.server.request(body=INITIALIZE)
        self.assertEqual(status, 503, text)
        self.assertEqual(json.loads(text)["error"]["code"], -32000)
        self.assertEqual(self.server.request("DELETE", headers={"Mcp-Session-Id": sessions[0]})[0], 204)
        self.assertIsNotNone(self.server.initialize())

    def test_an_idle_session_ends(self):
        idle = Server(self.directory, extra=["--session-idle", "1"], env={"VELMO_COMPUTER_USE_SOCK": os.path.join(self.directory, "nobody.sock")})
        try:
            listing = {"jsonrpc": "2.0", "id": 2, "method": "tools/list"}
            session = idle.initialize()
            self.assertEqual(idle.request(body=listing, headers={"Mcp-Session-Id": session})[0], 200)
            # A request would keep it: nothing is asked until it has been idle long enough.
            time.sleep(3)
            self.assertEqual(idle.request(body=listing, headers={"Mcp-Session-Id": session})[0], 404)
        finally:
            idle.stop()

    def test_unsafe_token_files_and_remote_hosts_are_refused_at_start(self):
        def start(*args, env=None):
            return subprocess.run([MCP, *args], env={**os.environ, **(env or {})}, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=30)
        empty = os.path.join(self.directory, "empty")
        os.close(os.open(empty, os.O_WRONLY | os.O_CREAT, 0o600))
        shared = os.path.join(self.directory, "shared")
        with open(shared, "w") as file:
            file.write("token\n")
        os.chmod(shared, 0o644)
        # A file of another user: as root one is made for nobody, otherwise
        # root's /etc/passwd stands in.
        foreign = "/etc/passwd"
        if os.geteuid() == 0:
            foreign = os.path.join(self.directory, "foreign")
            with open(foreign, "w") as file:
                file.write("token\n")
            os.chmod(foreign, 0o600)
            os.chown(foreign, 65534, 65534)
        for args, message in [
            (["--http", "0", "--token-file", os.path.join(self.directory, "missing")], "cannot be opened"),
            (["--http", "0", "--token-file", empty], "is empty"),
            (["--http", "0", "--token-file", shared], "open to its group or others (mode 0644)"),
            (["--http", "0", "--token-file", foreign], "is not owned by this user"),
            (["--http", "0.0.0.0:0", "--token-file", empty], "not a loopback address"),
            (["--token-file", empty], "usage"),
        ]:
            result = start(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn(message, result.stderr, args)

    def test_a_token_made_at_start_is_written_privately(self):
        runtime = os.path.join(self.directory, "runtime")
        os.mkdir(runtime, 0o700)
        made = Server(self.directory, env={"XDG_RUNTIME_DIR": runtime, "VELMO_COMPUTER_USE_SOCK": os.path.join(self.directory, "nobody.sock")},
                      token_file=False)
        try:
            path = os.path.join(runtime, "velmo", "mcp-token")
            self.assertIn(f"token in {path}", made.log)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
            self.assertEqual(os.stat(os.path.dirname(path)).st_mode & 0o777, 0o700)
            made.token = pathlib.Path(path).read_text().strip()
            self.assertIsNotNone(made.initialize())
        finally:
            made.stop()

    def test_a_stop_signal_ends_the_server_and_its_service(self):
        own = Server(self.directory, extra=["--service", SERVICE], env={"VELMO_COMPUTER_USE_SOCK": ""})
        session = own.initialize()
        status, reply = own.call(session, {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "list_apps", "arguments": {}}})
        self.assertEqual(reply["result"]["isError"], False, reply)
        children = children_of(own.process.pid)
        self.assertEqual(len(children), 1, children)
        own.process.send_signal(signal.SIGTERM)
        self.assertEqual(own.process.wait(timeout=10), 0)
        # The server waited for it: nothing of it is left, not even a zombie.
        self.assertFalse(os.path.exists(f"/proc/{children[0]}"))


class DisconnectedClientTest(unittest.TestCase):
    """A client that goes away in the middle of a drag on the service's test window."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="velmo-http-drag-")
        self.socket_path = os.path.join(self.directory, "service.sock")
        self.service = subprocess.Popen([SERVICE], env={**os.environ, "VELMO_COMPUTER_USE_SOCK": self.socket_path, "OMP_THREAD_LIMIT": "1"},
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the service", lambda: os.path.exists(self.socket_path) and framed_request(self.socket_path, "diagnostics.ping").get("ok"))
        self.assertTrue(framed_request(self.socket_path, "open_gui_harness")["ok"])
        self.server = Server(self.directory, env={"VELMO_COMPUTER_USE_SOCK": self.socket_path})

    def tearDown(self):
        self.server.stop()
        self.service.send_signal(signal.SIGTERM)
        self.service.wait(timeout=20)
        subprocess.run(["rm", "-rf", self.directory], check=False)

    def test_a_client_gone_mid_drag_leaves_nothing_pressed_and_the_server_serving(self):
        session = self.server.initialize()
        observe = {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                   "params": {"name": "observe", "arguments": {"pid": self.service.pid, "windowTitle": HARNESS_TITLE}}}
        frame = wait_for("the test window observed", lambda: (lambda reply: not reply["result"]["isError"] and reply["result"]["structuredContent"]["window"]["frame"])(
            self.server.call(session, observe)[1]))
        y = frame["y"] + frame["height"] - 6
        drag = json.dumps({"jsonrpc": "2.0", "id": 3, "method": "tools/call",
                           "params": {"name": "drag", "arguments": {"fromX": frame["x"] + 20, "fromY": y, "toX": frame["x"] + 120, "toY": y,
                                                                    "durationMs": 2000}}}).encode()
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as client:
            sent = time.monotonic()
            client.sendall((f"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {self.server.token}\r\nMcp-Session-Id: {session}\r\n"
                            f"Content-Type: application/json\r\nContent-Length: {len(drag)}\r\n\r\n").encode() + drag)
            self.assertTrue(client.recv(4096).startswith(b"HTTP/1.1 200 "))
            time.sleep(0.4)
            self.assertNotEqual(held_buttons(), 0, "the drag holds the button")
        # The session is free again before the drag's two seconds are over.
        status, reply = self.server.call(session, {"jsonrpc": "2.0", "id": 4, "method": "tools/call", "params": {"name": "list_apps", "arguments": {}}})
        self.assertEqual(reply["result"]["isError"], False, reply)
        self.assertLess(time.monotonic() - sent, 2.0, "the next call waited for the abandoned drag")
        wait_for("the button let go", lambda: held_buttons() == 0, seconds=10)
        self.assertEqual(children_of(self.server.process.pid), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
