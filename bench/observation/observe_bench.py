#!/usr/bin/python3
"""Observation speed and cost against a pyatspi walk of the same window.

Run inside the headless desktop, with the service built:

    scripts/desktop-session /usr/bin/python3 bench/observation/observe_bench.py

It starts gedit and the service and, for three rounds, times
observe_app_state of gedit's window (one round trip over the socket, client
overhead included) beside a pyatspi walk of the same window that reads what
the service's walk reads of every element: role, name, description, states,
interfaces, accessible id, child count and children, extents of showing
elements, action names, the current value of elements with a value and the
text of text roles (and the narrower walk of earlier versions of this
benchmark, for comparison). Each round prints the medians and ratios, and the
CPU time (from /proc) that gedit and the service spent per observation and
gedit per walk. It then prints the calls one observation makes of gedit,
by kind and per element (build/bin/velmo-bench-observe-calls).
"""
import os
import statistics
import subprocess
import sys
import time

import pyatspi

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import Client, cpu_seconds, service_with_gedit, wait_for  # noqa: E402

CALLS = os.path.join(ROOT, "build", "bin", "velmo-bench-observe-calls")
ROUNDS = 3
RUNS = 9
TEXT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC,
              pyatspi.ROLE_COMBO_BOX}


def read_element(element):
    element.getRole()
    _ = element.name
    _ = element.description
    states = element.getState()
    interfaces = pyatspi.listInterfaces(element)
    element.get_accessible_id()
    count = element.childCount
    if "Component" in interfaces and states.contains(pyatspi.STATE_SHOWING):
        element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if "Action" in interfaces:
        action = element.queryAction()
        [action.getName(index) for index in range(action.nActions)]
    if "Value" in interfaces:
        _ = element.queryValue().currentValue
    if "Text" in interfaces and element.getRole() in TEXT_ROLES:
        element.queryText().getText(0, -1)
    return count


def read_narrowly(element):
    """What earlier versions of this benchmark read: fewer attributes than
    the service's walk, and extents of every element."""
    element.getRole()
    _ = element.name
    _ = element.description
    element.getState().getStates()
    try:
        element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass
    try:
        action = element.queryAction()
        [action.getName(index) for index in range(action.nActions)]
    except NotImplementedError:
        pass
    return element.childCount


def pyatspi_walk(window, budget=600, read=read_element):
    count = 0

    def visit(element, depth):
        nonlocal count
        for child in element:
            if child is None or count >= budget or depth >= 24:
                return
            count += 1
            if read(child) > 0:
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


def measured(work, pids):
    """Median seconds of the runs, and each pid's CPU seconds per run."""
    samples = []
    before = {pid: cpu_seconds(pid) for pid in pids}
    for _ in range(RUNS):
        start = time.perf_counter()
        work()
        samples.append(time.perf_counter() - start)
    cpu = {pid: (cpu_seconds(pid) - before[pid]) / RUNS for pid in pids}
    return statistics.median(samples), cpu


def main():
    with service_with_gedit() as (path, _, service, gedit):
        client = Client(path)
        payload = {"targetPid": gedit.pid}
        visited = client.call("observe_app_state", payload)["result"]["redaction"]["elementsVisited"]
        window = wait_for(lambda: pyatspi_window(gedit.pid, "gedit"))
        walked = pyatspi_walk(window)
        print(f"gedit: the service visits {visited} elements, the pyatspi walk {walked}")
        for round_number in range(1, ROUNDS + 1):
            load = os.getloadavg()[0]
            service_time, service_cpu = measured(lambda: client.call("observe_app_state", payload), [gedit.pid, service.pid])
            walk_time, walk_cpu = measured(lambda: pyatspi_walk(window), [gedit.pid])
            narrow_time, narrow_cpu = measured(lambda: pyatspi_walk(window, read=read_narrowly), [gedit.pid])
            print(f"round {round_number} (load average {load:.2f}): observe_app_state {service_time * 1000:.1f} ms, "
                  f"pyatspi walk of the same attributes {walk_time * 1000:.1f} ms: {walk_time / service_time:.1f}x faster; "
                  f"gedit CPU {service_cpu[gedit.pid] * 1000:.0f} ms per observation against {walk_cpu[gedit.pid] * 1000:.0f} ms per walk "
                  f"({walk_cpu[gedit.pid] / max(service_cpu[gedit.pid], 1e-9):.1f}x less); service CPU {service_cpu[service.pid] * 1000:.0f} ms per observation")
            print(f"  the narrower walk of earlier versions: {narrow_time * 1000:.1f} ms ({narrow_time / service_time:.1f}x), "
                  f"gedit CPU {narrow_cpu[gedit.pid] * 1000:.0f} ms per walk ({narrow_cpu[gedit.pid] / max(service_cpu[gedit.pid], 1e-9):.1f}x)")
        if os.path.exists(CALLS):
            print(subprocess.run([CALLS, str(gedit.pid)], capture_output=True, text=True).stdout, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
