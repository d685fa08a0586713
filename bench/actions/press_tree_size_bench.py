#!/usr/bin/python3
"""A press through click_element on a window of 100 elements against one of
600, for each service binary given, in one run:

    scripts/desktop-session /usr/bin/python3 bench/actions/press_tree_size_bench.py [BASELINE_SERVICE] [SERVICE...]

Without binaries it measures build/bin/velmo-computer-use-service alone. For
each binary and each round it starts the service and, for each size, a GTK 3
window of that many elements (a grid of buttons) (this script run with --fixture), and
observes it; then it presses the last button (the one a walk reaches last)
through click_element SAMPLES times, each press finding the button again in
the live tree, and times as many observations of it. It prints the
press's median and 90th percentile and the observation's median for each
size, the large window's press median over the small one's, and each
press median against the first binary's, with the machine's load average
before each round.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import SERVICE, Client, deepest, wait_for  # noqa: E402

ROUNDS = 3
SAMPLES = 10
SIZES = (100, 600)
SCREEN = {"x": 0, "y": 0, "width": 1280, "height": 800}


def fixture(count):
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
    window = Gtk.Window(title=f"Press {count}")
    grid = Gtk.Grid()
    # The grid and its buttons: GTK publishes a button's label as the button's name.
    for index in range(count - 1):
        grid.attach(Gtk.Button(label=f"B{index}"), index % 20, index // 20, 1, 1)
    window.add(grid)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


def timed(work):
    samples = []
    for _ in range(SAMPLES):
        start = time.perf_counter()
        answer = work()
        samples.append(time.perf_counter() - start)
        if not answer.get("ok"):
            raise RuntimeError(f"failed: {answer}")
    samples.sort()
    return statistics.median(samples), samples[int(len(samples) * 0.9) - 1]


def last_button(elements):
    found = None
    for element in elements:
        if element["role"] == "AXButton" and "press" in element.get("actions", []):
            found = element
        found = last_button(element.get("children", [])) or found
    return found


def press_times(client, count):
    window = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--fixture", str(count)], stderr=subprocess.DEVNULL)
    try:
        observe = {"targetPid": window.pid}
        wait_for(lambda: last_button(client.call("observe_app_state", observe).get("result", {}).get("elements", [])))
        observation = client.call("observe_app_state", observe)["result"]
        button = last_button(observation["elements"])
        press = {"stateId": observation["stateId"], "elementId": button["elementId"], "expectedWindowSignature": observation["windowSignature"],
                 "boundary": SCREEN, "expectedTargetPid": window.pid}
        observed = timed(lambda: client.call("observe_app_state", observe))
        return timed(lambda: client.call("click_element", press)), observation["redaction"]["elementsVisited"], observed
    finally:
        window.terminate()
        window.wait(timeout=10)


def measure(binary):
    directory = tempfile.mkdtemp(prefix="velmo-bench-")
    path = os.path.join(directory, "service.sock")
    service = subprocess.Popen([binary], env=dict(os.environ, VELMO_COMPUTER_USE_SOCK=path), stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(path))
        client = Client(path)
        return {count: press_times(client, count) for count in SIZES}
    finally:
        service.terminate()
        service.wait(timeout=10)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fixture":
        fixture(int(sys.argv[2]))
        return 0
    binaries = sys.argv[1:] or [SERVICE]
    small, large = SIZES
    for round_number in range(1, ROUNDS + 1):
        print(f"round {round_number} (load average {os.getloadavg()[0]:.2f}):")
        baseline = None
        for binary in binaries:
            figures = measure(binary)
            ratio = figures[large][0][0] / figures[small][0][0]
            line = "\n    ".join(f"{visited} elements: press median {times[0] * 1000:7.1f} ms p90 {times[1] * 1000:7.1f} ms;"
                                 f" observe median {observed[0] * 1000:7.1f} ms"
                                 for times, visited, observed in (figures[small], figures[large]))
            compared = ""
            if baseline is None:
                baseline = figures
            else:
                compared = "  against the first: " + " / ".join(f"{figures[size][0][0] / baseline[size][0][0]:.2f}x" for size in SIZES)
            print(f"  {binary}\n    {line}\n    large/small {ratio:.2f}x{compared}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
