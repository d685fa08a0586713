#!/usr/bin/python3
"""A stand-in for the service, one thread a connection as the service has.
It answers every request with its own pid and the payload, except by kind:
  die     ends the process without answering
  hang    never answers
  drop    closes the connection without answering and lives on
  late    answers after half a second
  answer  sends payload["raw"] as the answer's bytes, whatever they are
It writes to standard output once, which must not reach the server's.
It does not start at all while the file named by VELMO_FAKE_SERVICE_BROKEN exists."""
import json
import os
import socket
import struct
import sys
import threading
import time

broken = os.environ.get("VELMO_FAKE_SERVICE_BROKEN")
if broken and os.path.exists(broken):
    sys.exit(4)

path = os.environ["VELMO_COMPUTER_USE_SOCK"]
print("fake service writes to standard output", flush=True)


def send(connection, body):
    connection.sendall(struct.pack(">I", len(body)) + body)


def serve(connection):
    with connection:
        header = connection.recv(4, socket.MSG_WAITALL)
        if len(header) < 4:
            return
        request = json.loads(connection.recv(struct.unpack(">I", header)[0], socket.MSG_WAITALL))
        kind = request["kind"]
        if kind == "die":
            os._exit(3)
        if kind == "hang":
            time.sleep(3600)
        if kind == "drop":
            return
        if kind == "late":
            time.sleep(0.5)
        if kind == "answer":
            send(connection, request["payload"]["raw"].encode())
            return
        answer = {"schemaVersion": 1, "kind": kind, "requestId": request["requestId"], "ok": True,
                  "result": {"pid": os.getpid(), "payload": request.get("payload")}}
        try:
            send(connection, json.dumps(answer).encode())
        except OSError:
            pass  # the server stopped waiting


server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(8)
while True:
    connection, _ = server.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
