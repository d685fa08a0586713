#!/usr/bin/python3
"""Observation speed against a pyatspi walk of the same windows.

Run inside the headless desktop, with the service built:

    scripts/desktop-session /usr/bin/python3 bench/observation/observe_bench.py

It starts gedit and the service, opens the built-in harness, and prints for
each window the median time of observe_app_state (over the socket, client
overhead included) beside a pyatspi walk that reads role, name, description,
states, extents and action names of every element, and their ratio.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import pyatspi

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import Client, wait_for  # noqa: E402

SERVICE = os.path.join(ROOT, "build", "bin", "velmo-computer-use-service")
RUNS = 7


def pyatspi_walk(window, budget=600):
    count = 0

    def visit(element, depth):
        nonlocal count
        for child in element:
            if child is None or count >= budget or depth >= 24:
                return
            count += 1
            child.getRole()
            _ = child.name
            _ = child.description
            child.getState().getStates()
            try:
                child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except NotImplementedError:
                pass
            try:
                action = child.queryAction()
                [action.getName(index) for index in range(action.nActions)]
            except NotImplementedError:
                pass
            visit(child, depth + 1)

    visit(window, 0)
    return count


def pyatspi_window(pid, title):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            for window in app:
                if window is not None and title in (window.name or ""):
                    return window
    return None


def median_seconds(work):
    samples = []
    for _ in range(RUNS):
        start = time.perf_counter()
        work()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def bench_window(client, label, payload, pid, title):
    response = client.call("observe_app_state", payload)
    if not response.get("ok"):
        print(f"{label}: observation failed: {response}")
        return
    visited = response["result"]["redaction"]["elementsVisited"]
    service = median_seconds(lambda: client.call("observe_app_state", payload))
    window = wait_for(lambda: pyatspi_window(pid, title))
    walked = pyatspi_walk(window)
    baseline = median_seconds(lambda: pyatspi_walk(window))
    print(f"{label}: observe_app_state {service * 1000:.1f} ms for {visited} elements; "
          f"pyatspi walk {baseline * 1000:.1f} ms for {walked} elements; service is {baseline / service:.1f}x faster")


def main():
    directory = tempfile.mkdtemp(prefix="velmo-bench-")
    path = os.path.join(directory, "service.sock")
    environment = dict(os.environ, VELMO_COMPUTER_USE_SOCK=path)
    service = subprocess.Popen([SERVICE], env=environment, stderr=subprocess.DEVNULL)
    gedit = subprocess.Popen(["gedit", "--new-window", "--standalone"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(path))
        client = Client(path)
        wait_for(lambda: client.call("observe_app_state", {"targetPid": gedit.pid}).get("ok"))
        bench_window(client, "gedit", {"targetPid": gedit.pid}, gedit.pid, "gedit")
        harness = client.call("open_gui_harness")
        if harness.get("ok"):
            # By pid alone: the harness is the service's only window, and a title
            # naming it would add the 80 ms that opening on observation waits.
            payload = {"targetPid": service.pid}
            bench_window(client, "harness", payload, service.pid, "Velmo Computer Use Harness")
        else:
            print(f"harness: {harness.get('error')}")
    finally:
        for process in (gedit, service):
            process.terminate()
            process.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
