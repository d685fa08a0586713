#!/usr/bin/python3
"""Clicking and typing through the service against xdotool doing the same.

Run inside the headless desktop, with the service and the input fixture built:

    scripts/desktop-session /usr/bin/python3 bench/input/input_bench.py

It starts the service and the input fixture's window, then prints:

- for click_coordinate on a point of the fixture's click area with no
  pressable element: the median and p90 round trip (request sent to answer
  read) and the service's answers, beside `xdotool mousemove X Y click` run to
  completion, with its 100 ms default click delay and without; the ratios;
  and how many presses and releases reached the fixture per method;
- for input_text of 1,000 ASCII characters and of 1,000 characters mixing
  scripts: the median time until the request is answered or xdotool exits,
  the median time until the entry holds its final text, the time the next
  window then takes to show, how much of the text arrived, any refusal, and
  the ratio against `xdotool type --delay 0`.

xdotool rebinds a keycode for every character off the keyboard map, and the
window manager needs minutes to work through those changes, so the whole run
takes about ten minutes.
"""
import collections
import difflib
import os
import random
import statistics
import string
import subprocess
import sys
import tempfile
import time
from typing import NamedTuple, Optional

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import Client, wait_for  # noqa: E402

SERVICE = os.path.join(ROOT, "build", "bin", "velmo-computer-use-service")
FIXTURE = os.path.join(ROOT, "build", "bin", "velmo-input-fixture")
CLICK_RUNS = 30
TEXT_RUNS = 3
TEXT_LENGTH = 1000
# How long the entry must stay unchanged before a run that never reached the
# sent text counts as finished.
SETTLE_SECONDS = 1.0
POLL_SECONDS = 0.005
# After xdotool has typed off-keymap text the window manager can take minutes
# to map the next window.
WINDOW_SECONDS = 600


class Fixture:
    """The fixture's window and the lines it has recorded so far."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "record")
        open(self.path, "w").close()
        self.process = subprocess.Popen([FIXTURE, self.path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        self.lines = []
        self._file = open(self.path, "rb")
        self._partial = b""
        origin = wait_for(lambda: self._first("origin "), WINDOW_SECONDS, 0.05)
        self.origin = tuple(int(number) for number in origin.split()[1:])
        wait_for(lambda: self._first("focused"), WINDOW_SECONDS, 0.05)

    def read_new(self):
        """Appends what the fixture wrote since the last read; true when anything was new."""
        data = self._partial + self._file.read()
        *complete, self._partial = data.split(b"\n")
        self.lines.extend(line.decode("utf-8", "replace") for line in complete)
        return bool(complete)

    def count(self, line, start=0):
        return self.lines[start:].count(line)

    def entry_text(self):
        for line in reversed(self.lines):
            if line.startswith("text "):
                return line[len("text "):]
        return ""

    def wait_quiet(self):
        last_change = time.perf_counter()
        while time.perf_counter() - last_change < SETTLE_SECONDS:
            if self.read_new():
                last_change = time.perf_counter()
            time.sleep(POLL_SECONDS)

    def wait_for_text(self, expected):
        """The moment the entry was last seen to change, once it holds the
        expected text or has stopped changing."""
        last_change = time.perf_counter()
        while self.entry_text() != expected and time.perf_counter() - last_change < SETTLE_SECONDS:
            if self.read_new():
                last_change = time.perf_counter()
            else:
                time.sleep(POLL_SECONDS)
        return last_change

    def close(self):
        self.process.terminate()
        self.process.wait()
        self._file.close()

    def _first(self, prefix):
        self.read_new()
        return next((line for line in self.lines if line.startswith(prefix)), None)


def connect(path):
    try:
        return Client(path)
    except OSError:
        return None


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, round(fraction * (len(ordered) - 1)))]


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def outcome(response):
    """The strategy of an answer, or the code of a refusal."""
    return response["result"].get("strategy") if response.get("ok") else response["error"]["code"]


class ClickSamples(NamedTuple):
    seconds: list
    presses: int
    releases: int


def click_samples(fixture, click):
    """Times CLICK_RUNS clicks and counts the presses and releases they caused."""
    start = len(fixture.lines)
    seconds = [timed(click) for _ in range(CLICK_RUNS)]
    fixture.wait_quiet()
    return ClickSamples(seconds, fixture.count("press 1 1", start), fixture.count("release 1", start))


def click_all_ways(client, fixture, x, y):
    payload = {"boundary": {"x": 0, "y": 0, "width": 1280, "height": 800}, "x": x, "y": y,
               "eventPointX": x, "eventPointY": y, "button": "left", "clickCount": 1,
               "expectedTargetPid": fixture.pid}
    outcomes = collections.Counter()
    ways = {
        "service": lambda: outcomes.update([outcome(client.call("click_coordinate", payload))]),
        "xdotool click --delay 0": lambda: xdotool("mousemove", str(x), str(y), "click", "--delay", "0", "1"),
        "xdotool click": lambda: xdotool("mousemove", str(x), str(y), "click", "1"),
    }
    return {label: click_samples(fixture, click) for label, click in ways.items()}, outcomes


def bench_click(client, directory):
    fixture = Fixture(directory)
    x, y = fixture.origin[0] + 40, fixture.origin[1] + 40
    try:
        results, outcomes = click_all_ways(client, fixture, x, y)
    finally:
        fixture.close()
    answers = ", ".join(f"{name} {count}" for name, count in outcomes.items())
    print(f"click_coordinate at ({x}, {y}), {CLICK_RUNS} clicks each; service answered {answers}")
    for label, samples in results.items():
        print(f"  {label:24} median {statistics.median(samples.seconds) * 1000:6.2f} ms  "
              f"p90 {percentile(samples.seconds, 0.9) * 1000:6.2f} ms  "
              f"presses {samples.presses}/{CLICK_RUNS}  releases {samples.releases}/{CLICK_RUNS}")
    service = statistics.median(results["service"].seconds)
    for label in ("xdotool click --delay 0", "xdotool click"):
        print(f"  service/{label} median {service / statistics.median(results[label].seconds):.2f}")


def ascii_text(chooser):
    alphabet = string.ascii_letters + string.digits + string.punctuation + " " * 12
    return "".join(chooser.choice(alphabet) for _ in range(TEXT_LENGTH))


def mixed_text(chooser):
    # Precomposed letters and syllables only: a combining mark would let the
    # entry's text differ from what was sent without anything being lost.
    pieces = [
        "Привет мир", "Ελληνικά γράμματα", "שלום עולם", "مرحبا بالعالم", "नमस्ते दुनिया",
        "漢字と仮名", "中文字符", "한국어 글자", "café façade über Ñandú", "Łódź Øresund",
        "𝄞", "😀", "🚀", "abc 123", "ÆØÅ ß", "€ £ ¥",
    ]
    text = ""
    while len(text) < TEXT_LENGTH:
        text += chooser.choice(pieces) + " "
    return text[:TEXT_LENGTH - 1] + "."


def accuracy(sent, received):
    matcher = difflib.SequenceMatcher(None, sent, received, autojunk=False)
    return sum(block.size for block in matcher.get_matching_blocks()) / len(sent)


class TypingRun(NamedTuple):
    returned: float  # seconds until the request was answered or xdotool exited
    settled: float  # seconds until the entry held its final text
    correct: float  # share of the sent characters found in order in the entry
    exact: bool
    next_window: float  # seconds the following window took to show
    refusal: Optional[str]  # the service's error code, if it refused


def typing_run(directory, type_text, text):
    """Types into a fresh fixture, so that every run starts from an empty entry.
    type_text returns the service's error code, or None."""
    fixture = Fixture(directory)
    try:
        start = time.perf_counter()
        refusal = type_text(fixture.pid)
        returned = time.perf_counter() - start
        settled = fixture.wait_for_text(text) - start
        received = fixture.entry_text()
    finally:
        fixture.close()
    return TypingRun(returned, max(settled, returned), accuracy(text, received), received == text,
                     next_window_delay(directory), refusal)


def next_window_delay(directory):
    # Every keyboard map change reaches every client, and a window manager
    # still working through them maps no new window: the time the next one
    # takes to show is what the typing left behind for the rest of the desktop.
    start = time.perf_counter()
    Fixture(directory).close()
    return time.perf_counter() - start


def service_typing(client, text):
    def type_text(pid):
        response = client.call("input_text", {"text": text, "targetPid": pid})
        return None if response.get("ok") else outcome(response)
    return type_text


def xdotool_typing(text, *delay):
    return lambda pid: xdotool("type", *delay, "--", text)


def print_typing_row(label, runs):
    def median(field):
        return statistics.median(getattr(run, field) for run in runs)

    refusals = collections.Counter(run.refusal for run in runs if run.refusal)
    refused = "".join(f"  refused {code} {count}/{len(runs)}" for code, count in refusals.items())
    print(f"  {label:26} returned {median('returned') * 1000:7.1f} ms  in entry {median('settled') * 1000:7.1f} ms  "
          f"correct {min(run.correct for run in runs) * 100:6.2f} % (worst)  exact {sum(run.exact for run in runs)}/{len(runs)}  "
          f"next window {median('next_window'):6.2f} s{refused}")


def bench_typing(client, directory, label, text):
    print(f"input_text, {label}: {len(text)} characters, medians of {TEXT_RUNS} runs, a fresh entry each")
    # xdotool goes first: it needs a keycode with no keysym for characters off
    # the keyboard map, and the service leaves the spare keycodes it bound in
    # place for the next time it types them.
    baseline = [typing_run(directory, xdotool_typing(text, "--delay", "0"), text) for _ in range(TEXT_RUNS)]
    default_delay = [typing_run(directory, xdotool_typing(text), text)]
    service = [typing_run(directory, service_typing(client, text), text) for _ in range(TEXT_RUNS)]
    print_typing_row("service", service)
    print_typing_row("xdotool type --delay 0", baseline)
    print_typing_row("xdotool type, 1 run", default_delay)
    if any(run.refusal for run in service):
        print("  service/xdotool: not compared, the service refused the text")
        return
    ratio = statistics.median(run.settled for run in service) / statistics.median(run.settled for run in baseline)
    print(f"  service/xdotool --delay 0 median in entry {ratio:.2f}")


def run_in(directory):
    path = os.path.join(directory, "service.sock")
    environment = dict(os.environ, VELMO_COMPUTER_USE_SOCK=path)
    service = subprocess.Popen([SERVICE], env=environment, stderr=subprocess.DEVNULL)
    try:
        client = wait_for(lambda: connect(path), interval=0.05)
        wait_for(lambda: client.call("diagnostics.ping").get("ok"))
        bench_click(client, directory)
        chooser = random.Random(7)
        print("xdotool type waits 12 ms per key unless given --delay 0, the timed comparison here.")
        bench_typing(client, directory, "ASCII", ascii_text(chooser))
        bench_typing(client, directory, "mixed scripts", mixed_text(chooser))
    finally:
        service.terminate()
        service.wait()
    return 0


def main():
    with tempfile.TemporaryDirectory(prefix="velmo-bench-") as directory:
        return run_in(directory)


if __name__ == "__main__":
    sys.exit(main())
