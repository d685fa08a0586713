#!/usr/bin/python3
"""Element actions against an observation of the same window, in one run.

Run inside the headless desktop, with the service built:

    scripts/desktop-session /usr/bin/python3 bench/actions/element_action_bench.py

It starts gedit and the service and, for three rounds, times as one round
trip each: observe_app_state of gedit's window (the baseline),
click_element on the deepest toggle of its header bar (a menu button,
pressed an even number of times so that it ends closed) and
set_element_value on the text view (both found again in the live tree
before acting). It prints the median and
the 90th percentile of each, and their ratios to the observation's, with
the machine's load average before each round.
"""
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import Client, deepest, service_with_gedit  # noqa: E402

ROUNDS = 3
SAMPLES = 20  # even: the toggle pressed ends as it began
SCREEN = {"x": 0, "y": 0, "width": 1280, "height": 800}


def timed(work):
    samples = []
    for index in range(SAMPLES):
        start = time.perf_counter()
        answer = work(index)
        samples.append(time.perf_counter() - start)
        if not answer.get("ok"):
            raise RuntimeError(f"failed: {answer}")
    samples.sort()
    return statistics.median(samples), samples[int(len(samples) * 0.9) - 1]


def aimed(observation, element, pid):
    return {"stateId": observation["stateId"], "elementId": element["elementId"], "expectedWindowSignature": observation["windowSignature"],
            "boundary": SCREEN, "expectedTargetPid": pid}


def main():
    with service_with_gedit() as (path, _, _, gedit):
        client = Client(path)
        observe = {"targetPid": gedit.pid}
        for round_number in range(1, ROUNDS + 1):
            # The first change marks the document modified, which retitles
            # the window (and so its signature): make it before observing.
            first = client.call("observe_app_state", observe)["result"]
            view = deepest(first["elements"], lambda element: element["role"] == "AXTextArea")
            if view:
                client.call("set_element_value", dict(aimed(first, view[0], gedit.pid), value="modified"))
            load = os.getloadavg()[0]
            observation = client.call("observe_app_state", observe)["result"]
            tab = deepest(observation["elements"], lambda element: element["role"] == "AXCheckBox" and "press" in element.get("actions", [])
                          and element.get("frame", {}).get("width", 0) > 0)
            text = deepest(observation["elements"], lambda element: element["role"] == "AXTextArea")
            if not tab or not text:
                print("gedit shows no menu toggle or text view")
                return 1
            click = aimed(observation, tab[0], gedit.pid)
            values = [dict(aimed(observation, text[0], gedit.pid), value=f"bench text {index}") for index in range(SAMPLES)]
            observed = timed(lambda index: client.call("observe_app_state", observe))
            clicked = timed(lambda index: client.call("click_element", click))
            filled = timed(lambda index: client.call("set_element_value", values[index]))
            visited = observation["redaction"]["elementsVisited"]
            print(f"round {round_number} (load average {load:.2f}; {visited} elements; toggle at depth {tab[1]}, text view at depth {text[1]}):")
            print(f"  observe_app_state  median {observed[0] * 1000:6.1f} ms  p90 {observed[1] * 1000:6.1f} ms")
            print(f"  click_element      median {clicked[0] * 1000:6.1f} ms  p90 {clicked[1] * 1000:6.1f} ms"
                  f"  = {clicked[0] / observed[0]:.2f}x / {clicked[1] / observed[1]:.2f}x the observation")
            print(f"  set_element_value  median {filled[0] * 1000:6.1f} ms  p90 {filled[1] * 1000:6.1f} ms"
                  f"  = {filled[0] / observed[0]:.2f}x / {filled[1] / observed[1]:.2f}x the observation")
    return 0


if __name__ == "__main__":
    sys.exit(main())
