#!/usr/bin/python3
"""Pings and observations of a quiet application while the service follows
one renaming a label as fast as it can (tests/fixtures/busy_fixture_app.py).
Run inside scripts/desktop-session, with the service binaries to compare:

    scripts/desktop-session python3 bench/observation/busy_application_pings.py BASELINE_SERVICE SERVICE
"""
import json, os, socket, struct, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures")


def request(path, kind, payload=None):
    with socket.socket(socket.AF_UNIX) as client:
        client.settimeout(30)
        client.connect(path)
        body = json.dumps({"schemaVersion": 1, "kind": kind, "requestId": "b", "payload": payload or {}}).encode()
        client.sendall(struct.pack(">I", len(body)) + body)
        header = b""
        while len(header) < 4:
            header += client.recv(4 - len(header))
        length, data = struct.unpack(">I", header)[0], b""
        while len(data) < length:
            data += client.recv(length - len(data))
        return json.loads(data)


def timed(path, kind, payload=None):
    start = time.monotonic()
    answer = request(path, kind, payload)
    return time.monotonic() - start, answer


def measure(binary, busy, quiet):
    directory = tempfile.mkdtemp()
    path = os.path.join(directory, "s.sock")
    service = subprocess.Popen([binary], env=dict(os.environ, VELMO_COMPUTER_USE_SOCK=path), stderr=open(os.path.join(directory, "log"), "w"))
    while not os.path.exists(path):
        time.sleep(0.05)
    for _ in range(3):
        request(path, "observe_app_state", {"targetPid": busy.pid})
        time.sleep(0.3)
    pings, trust, observations, failures = [], [], [], []
    for _ in range(17):
        seconds, answer = timed(path, "diagnostics.ping")
        pings.append(seconds)
        trust.append(answer.get("result", {}).get("axTrust"))
        seconds, answer = timed(path, "observe_app_state", {"targetPid": quiet.pid})
        observations.append(seconds)
        if not answer.get("ok"):
            failures.append(answer.get("error", {}).get("code") or answer.get("error"))
    service.terminate()
    service.wait()
    log = open(os.path.join(directory, "log")).read()
    return {
        "ping max ms": round(max(pings) * 1000), "ping median ms": round(sorted(pings)[len(pings) // 2] * 1000),
        "untrusted": trust.count("untrusted"), "of": len(trust),
        "quiet observe median ms": round(sorted(observations)[len(observations) // 2] * 1000),
        "quiet observe failures": failures, "budget log": "events in a second" in log,
    }


def main():
    busy = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "busy_fixture_app.py")])
    quiet = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "busy_fixture_app.py"), "Quiet"], env=dict(os.environ))
    time.sleep(2)
    # The quiet one is made quiet by stopping its renames: SIGSTOP would stop its answers too.
    quiet.kill()
    quiet = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "changing_fixture_app.py"), "/dev/null", "/dev/null"])
    time.sleep(2)
    try:
        for binary in sys.argv[1:]:
            print(binary, measure(binary, busy, quiet), flush=True)
    finally:
        busy.kill()
        quiet.kill()


if __name__ == "__main__":
    main()
