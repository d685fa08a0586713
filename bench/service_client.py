"""What the benchmark scripts share: a client for the service's socket, a poll
that waits for a condition, a process's CPU time, and the service with a
gedit window of its own."""
import contextlib
import json
import os
import socket
import struct
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVICE = os.path.join(ROOT, "build", "bin", "velmo-computer-use-service")


class Client:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)

    def call(self, kind, payload=None):
        return json.loads(self.raw_call(kind, payload))

    def raw_call(self, kind, payload=None):
        """The response body as the service wrote it, unparsed."""
        request = {"kind": kind, "requestId": "bench"}
        if payload is not None:
            request["payload"] = payload
        body = json.dumps(request).encode()
        self.sock.sendall(struct.pack(">I", len(body)) + body)
        length = struct.unpack(">I", self._read(4))[0]
        return self._read(length)

    def close(self):
        self.sock.close()

    def _read(self, count):
        data = bytearray()
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise RuntimeError("service closed the connection")
            data += chunk
        return bytes(data)


TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """The user and system CPU time the process has spent, from /proc."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wait_for(question, seconds=30, interval=0.2):
    deadline = time.time() + seconds
    while time.time() < deadline:
        answer = question()
        if answer:
            return answer
        time.sleep(interval)
    raise RuntimeError("timed out")


@contextlib.contextmanager
def service_with_gedit():
    """The service on a private socket and a gedit window of its own, ready to
    be observed; yields (socket path, environment naming it, the service's and
    gedit's processes)
    and ends both with the block."""
    directory = tempfile.mkdtemp(prefix="velmo-bench-")
    path = os.path.join(directory, "service.sock")
    environment = dict(os.environ, VELMO_COMPUTER_USE_SOCK=path)
    service = subprocess.Popen([SERVICE], env=environment, stderr=subprocess.DEVNULL)
    gedit = subprocess.Popen(["gedit", "--new-window", "--standalone"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(path))
        client = Client(path)
        wait_for(lambda: client.call("observe_app_state", {"targetPid": gedit.pid}).get("ok"))
        client.close()
        yield path, environment, service, gedit
    finally:
        for process in (gedit, service):
            process.terminate()
            process.wait(timeout=10)


def deepest(elements, wanted, depth=0):
    """The deepest element of an observation the predicate accepts, with its depth."""
    best = None
    for element in elements:
        if wanted(element) and (best is None or depth > best[1]):
            best = (element, depth)
        below = deepest(element.get("children", []), wanted, depth + 1)
        if below and (best is None or below[1] > best[1]):
            best = below
    return best
