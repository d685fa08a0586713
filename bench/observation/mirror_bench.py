#!/usr/bin/python3
"""Repeated observation from the service's mirror of gedit, against the
pyatspi walk of the same attributes and against the service with the mirror
off (VELMO_OBSERVATION_MIRROR=off), and what listening to gedit's events
costs gedit while it is typed into.

Run inside the headless desktop, with the service built:

    scripts/desktop-session /usr/bin/python3 bench/observation/mirror_bench.py

Three rounds, each printing the load average and, as medians:
  - the first observation of gedit by a service just started, with the
    mirror and without (five services of each kind);
  - repeated observation of the unchanged window;
  - observation after one typed character (typed, then let settle for
    0.3 s, outside the timing);
  - gedit's CPU time (from /proc, the mean of the runs) per observation and
    per pyatspi walk;
  - gedit's CPU time for typing 44 characters while the service follows
    its events, and with no service listening.
It ends with the calls observations make of gedit, four in a row, with a
character typed before each but the first, and with nothing typed.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "bench", "observation"))
from service_client import SERVICE, Client, cpu_seconds, wait_for  # noqa: E402

CALLS = os.path.join(ROOT, "build", "bin", "velmo-bench-observe-calls")
ROUNDS = 3
RUNS = 9
STARTS = 5
TYPED = "the quick brown fox jumps over the lazy dog "


def resident_kilobytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Service:
    def __init__(self, mirror):
        self.directory = tempfile.mkdtemp(prefix="velmo-mirror-bench-")
        self.path = os.path.join(self.directory, "service.sock")
        environment = dict(os.environ, VELMO_COMPUTER_USE_SOCK=self.path)
        if not mirror:
            environment["VELMO_OBSERVATION_MIRROR"] = "off"
        self.process = subprocess.Popen([SERVICE], env=environment, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.path))
        self.client = Client(self.path)

    def observe(self, pid):
        response = self.client.call("observe_app_state", {"targetPid": pid})
        if not response.get("ok"):
            raise RuntimeError(f"observation failed: {response}")
        return response["result"]

    def stop(self):
        self.client.close()
        self.process.terminate()
        self.process.wait(timeout=10)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, stdout=subprocess.DEVNULL)


def gedit_window(pid):
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid), "--class", "gedit"],
                           capture_output=True, text=True).stdout.split()
    return found[0]


def type_into(window, text):
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "30", text)


def timed(work, pid):
    """Seconds and pid's CPU seconds of one call."""
    cpu = cpu_seconds(pid)
    start = time.perf_counter()
    work()
    return time.perf_counter() - start, cpu_seconds(pid) - cpu


def medians(samples):
    """The median seconds, and the mean CPU seconds: /proc counts CPU time
    in ticks of 10 ms, finer only over many runs."""
    return statistics.median(s for s, _ in samples), sum(c for _, c in samples) / len(samples)


def less(baseline, cpu):
    return f"{baseline / cpu:.1f}x less" if cpu > 0 else "less than a tick in all runs"


def first_observations(gedit, mirror):
    samples = []
    for _ in range(STARTS):
        service = Service(mirror)
        samples.append(timed(lambda: service.observe(gedit), gedit))
        service.stop()
    return medians(samples)


def typing_cost(gedit, window, listener):
    """gedit's CPU seconds for typing TYPED, with the listener (a mirrored
    service that has just observed gedit) or none."""
    if listener:
        listener.observe(gedit)
    time.sleep(0.5)
    before = cpu_seconds(gedit)
    type_into(window, TYPED)
    time.sleep(0.5)
    return cpu_seconds(gedit) - before


def main():
    if "--walk" in sys.argv:
        return walk_main()
    gedit = subprocess.Popen(["gedit", "--new-window", "--standalone"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fresh = Service(mirror=False)
    mirrored = Service(mirror=True)
    try:
        wait_for(lambda: fresh.client.call("observe_app_state", {"targetPid": gedit.pid}).get("ok"))
        window = gedit_window(gedit.pid)
        xdotool("windowactivate", "--sync", window)
        elements = mirrored.observe(gedit.pid)["redaction"]["elementsVisited"]
        print(f"gedit: {elements} elements observed")
        for round_number in range(1, ROUNDS + 1):
            load = os.getloadavg()[0]
            first_fresh = first_observations(gedit.pid, mirror=False)
            first_mirrored = first_observations(gedit.pid, mirror=True)
            mirrored.observe(gedit.pid)
            repeated = medians([timed(lambda: mirrored.observe(gedit.pid), gedit.pid) for _ in range(RUNS)])
            unmirrored = medians([timed(lambda: fresh.observe(gedit.pid), gedit.pid) for _ in range(RUNS)])
            after_change = []
            for _ in range(RUNS):
                type_into(window, "x")
                time.sleep(0.3)
                after_change.append(timed(lambda: mirrored.observe(gedit.pid), gedit.pid))
            after_change = medians(after_change)
            walk = walk_medians(gedit.pid)
            print(f"round {round_number} (load average {load:.2f}):")
            print(f"  first observation by a new service: {first_mirrored[0] * 1000:.1f} ms with the mirror, "
                  f"{first_fresh[0] * 1000:.1f} ms without ({first_fresh[0] / first_mirrored[0]:.2f}x); "
                  f"gedit CPU {first_mirrored[1] * 1000:.0f} / {first_fresh[1] * 1000:.0f} ms")
            print(f"  repeated, unchanged: {repeated[0] * 1000:.1f} ms; pyatspi walk {walk[0] * 1000:.1f} ms: "
                  f"{walk[0] / repeated[0]:.1f}x faster; without the mirror {unmirrored[0] * 1000:.1f} ms ({unmirrored[0] / repeated[0]:.1f}x)")
            print(f"    gedit CPU {repeated[1] * 1000:.1f} ms per observation against {walk[1] * 1000:.0f} ms per walk "
                  f"({less(walk[1], repeated[1])}) and {unmirrored[1] * 1000:.0f} ms without the mirror")
            print(f"  after one typed character: {after_change[0] * 1000:.1f} ms ({walk[0] / after_change[0]:.1f}x faster than the walk); "
                  f"gedit CPU {after_change[1] * 1000:.1f} ms ({less(walk[1], after_change[1])})")
            with_listener = typing_cost(gedit.pid, window, mirrored)
            mirrored.stop()
            without = typing_cost(gedit.pid, window, None)
            mirrored = Service(mirror=True)
            mirrored.observe(gedit.pid)
            print(f"  typing {len(TYPED)} characters: gedit CPU {with_listener * 1000:.0f} ms while followed, "
                  f"{without * 1000:.0f} ms with nobody listening")
            # The service with the mirror is started afresh in every round (for
            # the typing below), the one without serves all rounds: their
            # memory is not compared.
            print(f"  service resident memory with gedit mirrored: {resident_kilobytes(mirrored.process.pid)} kB")
        if os.path.exists(CALLS):
            # The calls of four observations in a row, one character typed
            # before each after the first; then of four with nothing typed.
            for between in (f"xdotool windowfocus --sync {window} type x", "true"):
                output = subprocess.run([CALLS, str(gedit.pid), "4", between], capture_output=True, text=True).stdout
                print(f"calls, with '{between}' between observations:")
                print("".join(f"  {line}\n" for line in output.splitlines() if line.startswith("calls round")), end="")
    finally:
        mirrored.stop()
        fresh.stop()
        gedit.terminate()
        gedit.wait(timeout=10)
    return 0


def walk_medians(pid):
    """The pyatspi walk, in a process of its own: pyatspi in this process
    would itself listen to gedit's events while the cost of listening is
    measured."""
    output = subprocess.run([sys.executable, __file__, "--walk", str(pid)], capture_output=True, text=True, check=True).stdout.split()
    return float(output[0]), float(output[1])


def walk_main():
    import observe_bench  # noqa: E402  (imports pyatspi)
    pid = int(sys.argv[sys.argv.index("--walk") + 1])
    window = wait_for(lambda: observe_bench.pyatspi_window(pid, "gedit"))
    samples = [timed(lambda: observe_bench.pyatspi_walk(window), pid) for _ in range(RUNS)]
    seconds, cpu = medians(samples)
    print(seconds, cpu)
    return 0


if __name__ == "__main__":
    sys.exit(main())
