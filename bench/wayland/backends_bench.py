#!/usr/bin/python3
"""Observation and a pointer click on the X11 desktop and on GNOME Shell's
Wayland desktop, the same GTK 4 window on both, in one invocation:

    python3 bench/wayland/backends_bench.py

With the service built, it runs itself once inside scripts/desktop-session
(Xvfb and openbox) and once inside scripts/desktop-session --gnome-wayland.
Each run starts the GTK 4 fixture and the service and, for three rounds,
times observe_app_state of the window and click_element of its button as a
pointer click in the foreground (one round trip over the socket each). It
prints each backend's medians per round and the ratio Wayland / X11 of the
medians over all rounds, with the load average at the start of each run.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import SERVICE, Client, wait_for  # noqa: E402

ROUNDS = 3
SAMPLES = 15
SCREEN = {"x": 0, "y": 0, "width": 1280, "height": 800}
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "gtk4_fixture_app.py")
BUTTON = "Press Four"


def elements_of(elements):
    for element in elements or []:
        yield element
        yield from elements_of(element.get("children"))


def button_of(observation):
    return next((element for element in elements_of(observation.get("elements")) if element.get("role") == "AXButton"
                 and element.get("label") == BUTTON and element.get("frame", {}).get("width", 0) > 0), None)


def median_ms(work):
    samples = []
    for _ in range(SAMPLES):
        start = time.perf_counter()
        answer = work()
        samples.append(time.perf_counter() - start)
        if not answer.get("ok"):
            raise RuntimeError(f"failed: {json.dumps(answer)[:400]}")
    return statistics.median(samples) * 1000


def measure():
    """One backend's rounds, inside its desktop: a JSON line on stdout."""
    folder = tempfile.mkdtemp(prefix="velmo-backends-")
    record = os.path.join(folder, "record")
    fixture = subprocess.Popen(["/usr/bin/python3", FIXTURE, record, "bench-secret"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket_path = os.path.join(folder, "service.sock")
    with open(os.path.join(folder, "service.log"), "w") as log:
        service = subprocess.Popen([SERVICE], env=dict(os.environ, VELMO_COMPUTER_USE_SOCK=socket_path), stderr=log)
    try:
        wait_for(lambda: os.path.exists(socket_path))
        client = Client(socket_path)
        observe = {"targetPid": fixture.pid}
        observation = wait_for(lambda: (lambda answer: answer if answer.get("ok") and button_of(answer["result"]) else None)(
            client.call("observe_app_state", observe)), 20)
        if not observation:
            raise RuntimeError("the fixture's button was not observed")
        client.call("activate_app", {"targetPid": fixture.pid})
        load = os.getloadavg()[0]
        rounds = []
        for _ in range(ROUNDS):
            result = client.call("observe_app_state", observe)["result"]
            button = button_of(result)
            click = {"stateId": result["stateId"], "elementId": button["elementId"], "expectedWindowSignature": result["windowSignature"],
                     "boundary": SCREEN, "expectedTargetPid": fixture.pid, "executionMode": "foreground",
                     "activationStrategy": "element_mouse_click"}
            rounds.append({"observe": median_ms(lambda: client.call("observe_app_state", observe)),
                           "click": median_ms(lambda: client.call("click_element", click))})
        client.close()
        print(json.dumps({"load": load, "rounds": rounds}), flush=True)
    finally:
        service.terminate()
        service.wait(timeout=10)
        fixture.terminate()
        fixture.wait(timeout=10)


def run_on(desktop):
    command = [os.path.join(ROOT, "scripts", "desktop-session"), *desktop, sys.executable, os.path.abspath(__file__), "--measure"]
    output = subprocess.run(command, capture_output=True, text=True, timeout=600)
    for line in output.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    raise RuntimeError(f"{' '.join(desktop) or 'X11'}: no figures\n{output.stdout[-2000:]}\n{output.stderr[-2000:]}")


def main():
    if sys.argv[1:] == ["--measure"]:
        measure()
        return 0
    figures = {"X11": run_on([]), "Wayland": run_on(["--gnome-wayland"])}
    for name, measured in figures.items():
        print(f"{name} (load {measured['load']:.2f} at start):")
        for number, round_figures in enumerate(measured["rounds"], 1):
            print(f"  round {number}: observe_app_state median {round_figures['observe']:6.1f} ms, "
                  f"click_element (pointer) median {round_figures['click']:6.1f} ms")
    for kind in ("observe", "click"):
        x11 = statistics.median(r[kind] for r in figures["X11"]["rounds"])
        wayland = statistics.median(r[kind] for r in figures["Wayland"]["rounds"])
        print(f"{kind}: X11 {x11:.1f} ms, Wayland {wayland:.1f} ms, ratio Wayland/X11 {wayland / x11:.2f} (aim: at most 1.5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
