#!/usr/bin/python3
"""A stand-in for the service: answers every request with its own pid, ends
without answering a request of kind "die" and never answers one of kind
"hang"."""
import json
import os
import socket
import struct
import sys
import time

path = os.environ["VELMO_COMPUTER_USE_SOCK"]
print("fake service writes to standard output", flush=True)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(8)
while True:
    connection, _ = server.accept()
    with connection:
        header = connection.recv(4, socket.MSG_WAITALL)
        if len(header) < 4:
            continue
        body = connection.recv(struct.unpack(">I", header)[0], socket.MSG_WAITALL)
        request = json.loads(body)
        if request["kind"] == "die":
            sys.exit(3)
        if request["kind"] == "hang":
            time.sleep(3600)
        answer = json.dumps({"schemaVersion": 1, "kind": request["kind"], "requestId": request["requestId"], "ok": True,
                             "result": {"pid": os.getpid(), "payload": request.get("payload")}}).encode()
        connection.sendall(struct.pack(">I", len(answer)) + answer)
