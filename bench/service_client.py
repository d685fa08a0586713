"""What the benchmark scripts share: a client for the service's socket and a
poll that waits for a condition."""
import json
import socket
import struct
import time


class Client:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)

    def call(self, kind, payload=None):
        request = {"kind": kind, "requestId": "bench"}
        if payload is not None:
            request["payload"] = payload
        body = json.dumps(request).encode()
        self.sock.sendall(struct.pack(">I", len(body)) + body)
        length = struct.unpack(">I", self._read(4))[0]
        return json.loads(self._read(length))

    def _read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise RuntimeError("service closed the connection")
            data += chunk
        return data


def wait_for(question, seconds=30, interval=0.2):
    deadline = time.time() + seconds
    while time.time() < deadline:
        answer = question()
        if answer:
            return answer
        time.sleep(interval)
    raise RuntimeError("timed out")
