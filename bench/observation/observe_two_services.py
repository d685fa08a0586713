#!/usr/bin/python3
"""observe_app_state of one gedit window by two service binaries at once,
the observations interleaved so that both see the same load: repeated
observations answered from the mirror, and with the mirror off
(VELMO_OBSERVATION_MIRROR=off, every observation read afresh). Run inside
the headless desktop:

    scripts/desktop-session /usr/bin/python3 bench/observation/observe_two_services.py BASELINE_SERVICE SERVICE [ROUNDS]

Each round prints, for each kind of read, the median round trip of each
binary over 40 observations, the service's CPU time per observation (from
/proc) and the ratio of the second binary to the first.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from service_client import Client, cpu_seconds, wait_for  # noqa: E402

RUNS = 40


def start(binary, mirror):
    path = os.path.join(tempfile.mkdtemp(prefix="velmo-bench-"), "service.sock")
    environment = dict(os.environ, VELMO_COMPUTER_USE_SOCK=path)
    if not mirror:
        environment["VELMO_OBSERVATION_MIRROR"] = "off"
    process = subprocess.Popen([binary], env=environment, stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(path))
    return process, Client(path)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binaries = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    gedit = subprocess.Popen(["gedit", "--new-window", "--standalone"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    services = []
    try:
        for mirror in (True, False):
            services += [(mirror, binary, *start(binary, mirror)) for binary in binaries]
        payload = {"targetPid": gedit.pid}
        for _, _, _, client in services:
            wait_for(lambda: client.call("observe_app_state", payload).get("ok"))
            # The mirror fills on the second observation after following starts.
            for _ in range(3):
                client.call("observe_app_state", payload)
                time.sleep(0.3)
        for round_number in range(1, rounds + 1):
            load = os.getloadavg()[0]
            print(f"round {round_number} (load average {load:.2f}):")
            for mirror in (True, False):
                pair = [entry for entry in services if entry[0] == mirror]
                samples = {binary: [] for _, binary, _, _ in pair}
                cpu_before = {binary: cpu_seconds(process.pid) for _, binary, process, _ in pair}
                for _ in range(RUNS):
                    for _, binary, _, client in pair:
                        start_time = time.perf_counter()
                        answer = client.call("observe_app_state", payload)
                        samples[binary].append(time.perf_counter() - start_time)
                        if not answer.get("ok"):
                            raise RuntimeError(f"{binary}: {answer.get('error')}")
                cpu = {binary: (cpu_seconds(process.pid) - cpu_before[binary]) / RUNS for _, binary, process, _ in pair}
                medians = [statistics.median(samples[binary]) for binary in binaries]
                cpus = [cpu[binary] for binary in binaries]
                kind = "from the mirror" if mirror else "read afresh"
                print(f"  {kind}: baseline {medians[0] * 1000:.2f} ms, {medians[1] * 1000:.2f} ms ({medians[1] / medians[0]:.2f}x); "
                      f"service CPU {cpus[0] * 1000:.2f} / {cpus[1] * 1000:.2f} ms per observation ({cpus[1] / max(cpus[0], 1e-9):.2f}x)")
    finally:
        for _, _, process, client in services:
            client.close()
            process.terminate()
            process.wait(timeout=10)
        gedit.terminate()
        gedit.wait(timeout=10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
