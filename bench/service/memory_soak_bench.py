#!/usr/bin/python3
"""The service's anonymous memory under a steady mixed load, as growth per
hour after a warm-up, against the same service answering only pings.

Run inside the headless desktop, with the service built:

    scripts/desktop-session /usr/bin/python3 bench/service/memory_soak_bench.py [SECONDS] [WARMUP]

Two phases of SECONDS each (default 300) after WARMUP seconds (default 60),
each with a service of its own and four clients (two of them connecting
afresh for every round of the mix):

  - baseline: every request is diagnostics.ping;
  - mix: observe_app_state of gedit and of Calculator, set_element_value and
    scroll_element on gedit's text view, click_element on a Calculator key,
    input_text into gedit, recognize_text_png of a small image and bad input
    (an unreadable envelope, an unknown kind, a missing payload, a stale
    element), every answer checked for its code.

For each it samples the service's RssAnon (/proc/PID/status) and the
anonymous memory of /proc/PID/smaps_rollup every two seconds after the
warm-up and prints the least-squares growth per hour, over the whole
run and over each half of it (growth that levels off shows as a second half
far below the first), with the requests
served, the threads and descriptors at the end and the load average.
VELMO_SOAK_WRAPPER (a command prefix such as "heaptrack -o /tmp/soak")
runs the mix's service under a tool.
"""
import base64
import io
import json
import os
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import SERVICE, Client, deepest, wait_for  # noqa: E402

CLIENTS = 4
SAMPLE_SECONDS = 2.0
SCREEN = {"x": 0, "y": 0, "width": 1280, "height": 800}
# The answers bad input must get, by what was sent.
# Enough lines for gedit's text view to scroll by a page.
LINES = "soak {} {}\n" + "a line of the soak\n" * 120
BAD_INPUT_CODES = {"envelope": "decode_failed", "kind": "unknown_kind", "payload": "missing_payload", "stale": "stale_element"}


def small_png():
    import cairo
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, 220, 48)
    context = cairo.Context(surface)
    context.set_source_rgb(1, 1, 1)
    context.paint()
    context.set_source_rgb(0, 0, 0)
    context.select_font_face("DejaVu Sans")
    context.set_font_size(22)
    context.move_to(8, 32)
    context.show_text("Soak test 42")
    output = io.BytesIO()
    surface.write_to_png(output)
    return base64.b64encode(output.getvalue()).decode()


def memory_of(pid):
    """RssAnon from status and Anonymous from smaps_rollup, in kB, with threads and descriptors."""
    figures = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("RssAnon", "Threads"):
                figures[key] = int(value.split()[0])
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Anonymous:"):
                figures["Anonymous"] = int(line.split()[1])
    figures["descriptors"] = len(os.listdir(f"/proc/{pid}/fd"))
    return figures


def slope_per_hour(samples):
    """The least-squares slope of (seconds, kB) samples, in MB per hour."""
    if len(samples) < 2:
        return 0.0
    count = len(samples)
    mean_t = sum(t for t, _ in samples) / count
    mean_v = sum(v for _, v in samples) / count
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    if spread == 0:
        return 0.0
    slope = sum((t - mean_t) * (v - mean_v) for t, v in samples) / spread
    return slope * 3600 / 1024


def aimed(observation, element, pid, **extra):
    return dict({"stateId": observation["stateId"], "elementId": element["elementId"],
                 "expectedWindowSignature": observation["windowSignature"], "boundary": SCREEN, "expectedTargetPid": pid}, **extra)


def raw_frame(client, body):
    client.sock.sendall(struct.pack(">I", len(body)) + body)
    length = struct.unpack(">I", client._read(4))[0]
    return json.loads(client._read(length))


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0
        self.codes = {}
        self.bad_sent = 0
        self.bad_answered = 0
        self.unexpected = []

    def count(self, answer, expected=None, kind="?"):
        code = "ok" if answer.get("ok") else answer.get("error", {}).get("code", "?")
        with self.lock:
            self.requests += 1
            self.codes[(kind, code)] = self.codes.get((kind, code), 0) + 1
            if expected is not None:
                self.bad_sent += 1
                if code == expected:
                    self.bad_answered += 1
                elif len(self.unexpected) < 5:
                    self.unexpected.append((expected, answer))


class MixClient:
    """One client's turn through the mix; every step is one request."""

    def __init__(self, path, gedit, calculator, image, tally, index, writer=None):
        self.path = path
        self.writer = writer
        self.client = Client(path)
        self.gedit = gedit
        self.calculator = calculator
        self.image = image
        self.tally = tally
        self.index = index
        self.turn = 0

    def call(self, kind, payload=None, expected=None):
        answer = self.client.call(kind, payload)
        self.tally.count(answer, expected, kind)
        return answer

    def observe(self, pid):
        answer = self.call("observe_app_state", {"targetPid": pid})
        return answer.get("result") if answer.get("ok") else None

    def step(self):
        self.turn += 1
        # Half the clients connect afresh for every round, as the MCP
        # server does for every request: each connection is a thread.
        if self.index % 2:
            self.client.close()
            self.client = Client(self.path)
        gedit = self.observe(self.gedit)
        calculator = self.observe(self.calculator)
        if self.writer:
            self.observe(self.writer)
        if gedit:
            view = deepest(gedit["elements"], lambda element: element["role"] == "AXTextArea")
            if view:
                self.call("set_element_value", aimed(gedit, view[0], self.gedit, value=LINES.format(self.index, self.turn % 10)))
                self.call("scroll_element", aimed(gedit, view[0], self.gedit, direction="down" if self.turn % 2 else "up", pages=1))
            self.call("scroll_element", dict(aimed(gedit, {"elementId": "gone"}, self.gedit), stateId="stale-state", direction="down"),
                      expected=BAD_INPUT_CODES["stale"])
        if calculator:
            key = deepest(calculator["elements"], lambda element: element["role"] == "AXButton" and element.get("title", element.get("label")) in ("7", "7 7"))
            if key:
                self.call("click_element", aimed(calculator, key[0], self.calculator))
        self.call("input_text", {"text": "ab", "targetPid": self.gedit})
        self.call("recognize_text_png", {"pngBase64": self.image})
        self.tally.count(raw_frame(self.client, b"{not json"), BAD_INPUT_CODES["envelope"], "unreadable envelope")
        self.call("no_such_kind", {}, expected=BAD_INPUT_CODES["kind"])
        self.call("click_element", expected=BAD_INPUT_CODES["payload"])


class PingClient:
    def __init__(self, path, tally):
        self.client = Client(path)
        self.tally = tally

    def step(self):
        self.tally.count(self.client.call("diagnostics.ping"), kind="diagnostics.ping")


def service_pid(process):
    """The service's own process: the one started, or its descendant when a wrapper started it."""
    frontier = [process.pid]
    while frontier:
        pid = frontier.pop()
        try:
            if os.readlink(f"/proc/{pid}/exe") == os.path.realpath(SERVICE):
                return pid
            children = open(f"/proc/{pid}/task/{pid}/children").read().split()
        except OSError:
            continue
        frontier.extend(int(child) for child in children)
    return None


def run_phase(name, make_client, seconds, warmup, wrapper=()):
    directory = tempfile.mkdtemp(prefix="velmo-soak-")
    path = os.path.join(directory, "service.sock")
    environment = dict(os.environ, VELMO_COMPUTER_USE_SOCK=path)
    process = subprocess.Popen([*wrapper, SERVICE], env=environment, stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(path), 60)
        pid = wait_for(lambda: service_pid(process), 30)
        tally = Tally()
        stop = threading.Event()
        failures = []

        def drive(index):
            try:
                client = make_client(path, tally, index)
                while not stop.is_set():
                    client.step()
            except Exception as error:  # noqa: BLE001 - a client's failure is reported, not hidden
                failures.append(repr(error))

        threads = [threading.Thread(target=drive, args=(index,)) for index in range(CLIENTS)]
        started = time.time()
        for thread in threads:
            thread.start()
        time.sleep(warmup)
        first = memory_of(pid)
        served_before = tally.requests
        samples = []
        loads = []
        measured_from = time.time()
        while time.time() < measured_from + seconds and process.poll() is None:
            figures = memory_of(pid)
            samples.append((time.time() - measured_from, figures["RssAnon"]))
            loads.append(os.getloadavg()[0])
            time.sleep(SAMPLE_SECONDS)
        last = memory_of(pid)
        served = tally.requests - served_before
        stop.set()
        for thread in threads:
            thread.join(timeout=120)
        elapsed = time.time() - measured_from
        growth = slope_per_hour(samples)
        half = len(samples) // 2
        halves = slope_per_hour(samples[:half]), slope_per_hour(samples[half:])
        print(f"{name}: {served} requests in {elapsed:.0f} s after a {warmup:.0f} s warm-up ({served / elapsed:.1f}/s; {tally.requests} in all, "
              f"{time.time() - started:.0f} s), load average {min(loads):.2f}..{max(loads):.2f}")
        print(f"  RssAnon {first['RssAnon'] / 1024:.1f} -> {last['RssAnon'] / 1024:.1f} MiB, smaps Anonymous {first['Anonymous'] / 1024:.1f} -> "
              f"{last['Anonymous'] / 1024:.1f} MiB; growth {growth:+.1f} MB/h (least squares over {len(samples)} samples; "
              f"first half {halves[0]:+.1f}, second half {halves[1]:+.1f} MB/h)")
        print(f"  threads {first['Threads']} -> {last['Threads']}, descriptors {first['descriptors']} -> {last['descriptors']}")
        print("  answers: " + ", ".join(f"{kind} {code} {count}" for (kind, code), count in sorted(tally.codes.items())))
        if tally.bad_sent:
            print(f"  bad input answered with its code: {tally.bad_answered} of {tally.bad_sent}")
        for expected, answer in tally.unexpected:
            print(f"  expected {expected}, got {answer}")
        for failure in failures:
            print(f"  client failed: {failure}")
        if process.poll() is not None:
            print(f"  the service exited with {process.returncode}")
        return growth, not failures and process.poll() is None and tally.bad_answered == tally.bad_sent
    finally:
        process.terminate()
        process.wait(timeout=30)


def start_writer(directory):
    """LibreOffice Writer in a home of its own, or None where it is not
    installed (VELMO_SOAK_WRITER=0 leaves it out): its accessible objects
    are new on every read, the kind of tree whose bookkeeping could grow."""
    if os.environ.get("VELMO_SOAK_WRITER", "1") == "0" or not shutil.which("soffice"):
        return None, None
    home = os.path.join(directory, "writer-home")
    os.makedirs(home)
    process = subprocess.Popen(["soffice", "--writer", "--norestore", "--nologo", f"-env:UserInstallation=file://{home}"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    return process, home


def writer_pid(home):
    """The soffice.bin process of that home; the launcher execs through a
    wrapper, so the started pid is not the one with the window."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as command:
                words = command.read().split(b"\0")
        except OSError:
            continue
        if words and words[0].endswith(b"soffice.bin") and any(home.encode() in word for word in words):
            return int(entry)
    return None


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 300
    warmup = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    wrapper = shlex.split(os.environ.get("VELMO_SOAK_WRAPPER", ""))
    image = small_png()
    # Calculator first, so that gedit's window is in front for input_text;
    # Calculator's keys are pressed through accessibility, which raises nothing.
    calculator = subprocess.Popen(["gnome-calculator"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    gedit = None
    writer = None
    writer_home_directory = tempfile.TemporaryDirectory()
    try:
        writer, writer_home = start_writer(writer_home_directory.name)
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "probe.sock")
            probe = subprocess.Popen([SERVICE], env=dict(os.environ, VELMO_COMPUTER_USE_SOCK=path), stderr=subprocess.DEVNULL)
            wait_for(lambda: os.path.exists(path))
            client = Client(path)
            wait_for(lambda: client.call("observe_app_state", {"targetPid": calculator.pid}).get("ok"), 60)
            # Writer's window before gedit's, so that gedit's is in front for
            # input_text.
            writer_window = None
            if writer:
                wait_for(lambda: writer_pid(writer_home), 60)
                writer_window = writer_pid(writer_home)
                wait_for(lambda: client.call("observe_app_state", {"targetPid": writer_window}).get("ok"), 90)
            gedit = subprocess.Popen(["gedit", "--new-window", "--standalone"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: client.call("observe_app_state", {"targetPid": gedit.pid}).get("ok"), 60)
            client.close()
            probe.terminate()
            probe.wait(timeout=30)
        print(f"{CLIENTS} clients; machine: {os.cpu_count()} CPUs; Writer observed too: {'yes' if writer_window else 'no'}")
        baseline, _ = run_phase("baseline (pings)", lambda path, tally, index: PingClient(path, tally), seconds, warmup)
        mixed, healthy = run_phase("mix", lambda path, tally, index: MixClient(path, gedit.pid, calculator.pid, image, tally, index, writer_window),
                                   seconds, warmup, wrapper)
        print(f"growth: mix {mixed:+.1f} MB/h, baseline {baseline:+.1f} MB/h, difference {mixed - baseline:+.1f} MB/h")
        return 0 if healthy else 1
    finally:
        for process in (gedit, calculator):
            if process is None:
                continue
            process.terminate()
            process.wait(timeout=10)
        if writer:
            os.killpg(writer.pid, signal.SIGTERM)
            writer.wait(timeout=30)
        writer_home_directory.cleanup()


if __name__ == "__main__":
    sys.exit(main())
