#!/usr/bin/python3
"""How long a first observation leaves a GTK 3 application with a plain box
of many labels without answering, against a small box in the same run: the
application is pinged over the accessibility bus every 50 ms from just
before the service's first observation until 10 s after its second, and
the longest ping is the longest block. Run inside scripts/desktop-session,
with the service binaries to compare:

    scripts/desktop-session python3 bench/observation/huge_box_block.py [SERVICE...]
"""
import os, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from service_client import Client, SERVICE, ROOT, wait_for  # noqa: E402

FIXTURE = os.path.join(ROOT, "build", "bin", "velmo-large-list-fixture")
SMALL, HUGE = 200, 20000


def gdbus(*arguments, timeout=30):
    return subprocess.run(["gdbus", "call", "--timeout", str(timeout), *arguments], capture_output=True, text=True).stdout


def accessibility_bus():
    answer = gdbus("--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress")
    return answer.strip()[2:-3]


def bus_name_of(bus, pid):
    listed = gdbus("--address", bus, "--dest", "org.a11y.atspi.Registry", "--object-path", "/org/a11y/atspi/accessible/root",
                   "--method", "org.a11y.atspi.Accessible.GetChildren")
    for name in {part.split("'")[1] for part in listed.split("(")[1:] if part.startswith("'")}:
        owner = gdbus("--address", bus, "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        if owner.strip() == f"(uint32 {pid},)":
            return name
    return None


class Pinger(threading.Thread):
    def __init__(self, bus, name):
        super().__init__(daemon=True)
        self.bus, self.name, self.longest, self.stop = bus, name, 0.0, threading.Event()

    def run(self):
        while not self.stop.is_set():
            start = time.monotonic()
            gdbus("--address", self.bus, "--dest", self.name, "--object-path", "/org/a11y/atspi/accessible/root",
                  "--method", "org.a11y.atspi.Accessible.GetRole", timeout=60)
            self.longest = max(self.longest, time.monotonic() - start)
            time.sleep(0.05)


def measure(binary, labels, bus):
    directory = tempfile.mkdtemp()
    record = os.path.join(directory, "record")
    fixture = subprocess.Popen([FIXTURE, record, "box", str(labels)])
    try:
        wait_for(lambda: os.path.exists(record) and "shown" in open(record).read(), 60)
        name = wait_for(lambda: bus_name_of(bus, fixture.pid), 30)
        path = os.path.join(directory, "s.sock")
        service = subprocess.Popen([binary], env=dict(os.environ, VELMO_COMPUTER_USE_SOCK=path), stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(path), 30)
        pinger = Pinger(bus, name)
        pinger.start()
        time.sleep(0.5)
        client = Client(path)
        answers = [client.call("observe_app_state", {"targetPid": fixture.pid}) for _ in range(2)]
        time.sleep(10)
        pinger.stop.set()
        pinger.join()
        client.close()
        service.terminate()
        service.wait()
        return pinger.longest, [answer.get("ok") or answer.get("error", {}).get("code") for answer in answers]
    finally:
        fixture.kill()
        fixture.wait()


def main():
    bus = accessibility_bus()
    for binary in sys.argv[1:] or [SERVICE]:
        small, small_answers = measure(binary, SMALL, bus)
        huge, huge_answers = measure(binary, HUGE, bus)
        print(f"{binary}: longest block {SMALL} labels {small * 1000:.0f} ms {small_answers}, {HUGE} labels {huge * 1000:.0f} ms {huge_answers}, "
              f"ratio {huge / small:.1f}", flush=True)


if __name__ == "__main__":
    main()
