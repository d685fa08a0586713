#!/usr/bin/python3
"""What the user's desktop entries cost an observation of an application they
do not name, against a service whose applications folder is empty.

Run inside the headless desktop, with the service built:

    scripts/desktop-session /usr/bin/python3 bench/observation/entries_bench.py [ROUNDS]

For each load (none, 1,000 entries of 500 KB or 100 KB, 10,000 small entries in
$XDG_DATA_HOME/applications) it starts a service of its own beside one
gedit window and times observe_app_state of gedit: the first observation
(which reads the entries), the median of ROUNDS more, and the median of
four clients observing at once; then the service's resident and peak
memory. Every load is printed with its ratios against the empty folder.
VELMO_BENCH_SERVICE names another build's service binary to measure.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from service_client import SERVICE, Client, wait_for  # noqa: E402

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 10
SERVICE_BINARY = os.environ.get("VELMO_BENCH_SERVICE", SERVICE)
CONCURRENT = 4


def write_entries(folder, count, padding):
    """Large entries are large in their StartupWMClass, the one field that
    was once kept whole."""
    os.makedirs(folder, exist_ok=True)
    for index in range(count):
        with open(os.path.join(folder, f"org.example.Bench{index}.desktop"), "w") as entry:
            entry.write(f"[Desktop Entry]\nType=Application\nName=Bench {index}\nExec=true\nStartupWMClass=Bench{index}{'x' * padding}\n")


LOADS = [
    ("none", 0, 0),
    ("1,000 entries of 500 KB", 1000, 500 * 1024),
    ("1,000 entries of 100 KB", 1000, 100 * 1024),
    ("10,000 small entries", 10000, 0),
]


def memory_kib(pid):
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(value.split()[0])
    return values


def timed(client, payload):
    start = time.monotonic()
    answer = client.call("observe_app_state", payload)
    elapsed = time.monotonic() - start
    if not answer.get("ok"):
        raise RuntimeError(f"observation failed: {answer}")
    return elapsed


def concurrent_median(path, payload):
    times = []
    clients = [Client(path) for _ in range(CONCURRENT)]

    def observe(client):
        times.append(timed(client, payload))

    threads = [threading.Thread(target=observe, args=(client,)) for client in clients]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for client in clients:
        client.close()
    return statistics.median(times)


def measure(home, gedit_pid):
    directory = tempfile.mkdtemp(prefix="velmo-entries-bench-")
    path = os.path.join(directory, "service.sock")
    environment = dict(os.environ, VELMO_COMPUTER_USE_SOCK=path, XDG_DATA_HOME=home)
    service = subprocess.Popen([SERVICE_BINARY], env=environment, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(path))
        client = Client(path)
        payload = {"targetPid": gedit_pid}
        first = timed(client, payload)
        median = statistics.median(timed(client, payload) for _ in range(ROUNDS))
        together = concurrent_median(path, payload)
        client.close()
        return first, median, together, memory_kib(service.pid)
    finally:
        service.terminate()
        service.wait(timeout=10)
        shutil.rmtree(directory, ignore_errors=True)


def main():
    gedit = subprocess.Popen(["gedit", "--new-window", "--standalone"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    scratch = tempfile.mkdtemp(prefix="velmo-entries-bench-data-")
    try:
        # The window must be published before the first timing.
        wait_for(lambda: subprocess.run(["xdotool", "search", "--pid", str(gedit.pid)], capture_output=True).returncode == 0)
        time.sleep(1)
        print(f"{ROUNDS} rounds per load, {CONCURRENT} clients at once; observe_app_state of gedit")
        baseline = None
        for name, count, padding in LOADS:
            home = os.path.join(scratch, name.replace(" ", "_").replace(",", ""))
            write_entries(os.path.join(home, "applications"), count, padding)
            first, median, together, memory = measure(home, gedit.pid)
            if baseline is None:
                baseline = (first, median, together, memory["VmHWM"])
            print(f"{name}: first {first * 1000:.1f} ms ({first / baseline[0]:.2f}x), "
                  f"median {median * 1000:.1f} ms ({median / baseline[1]:.2f}x), "
                  f"{CONCURRENT} at once {together * 1000:.1f} ms ({together / baseline[2]:.2f}x), "
                  f"resident {memory['VmRSS'] / 1024:.0f} MB, peak {memory['VmHWM'] / 1024:.0f} MB ({memory['VmHWM'] / baseline[3]:.2f}x)")
            shutil.rmtree(home, ignore_errors=True)
    finally:
        gedit.terminate()
        gedit.wait(timeout=10)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
