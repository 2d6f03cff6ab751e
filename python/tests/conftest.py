"""Fixtures that run the package against tavelin-hostsim, the stand-in capture host.

TAVELIN_LIBRARY names the library under test and TAVELIN_HOSTSIM the simulator; both
default to the build tree build-py/ when run by hand from the repository root."""

import os
import socket
import subprocess
import sys
import time

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ.setdefault("TAVELIN_LIBRARY", os.path.join(ROOT, "build-py", "src", "libTavelin.so"))
HOSTSIM = os.environ.get("TAVELIN_HOSTSIM", os.path.join(ROOT, "build-py", "tools", "hostsim", "tavelin-hostsim"))

sys.path.insert(0, os.path.join(ROOT, "python"))  # the package of this source tree
import tavelin  # noqa: E402  (after TAVELIN_LIBRARY is set)


def wait_until(condition, timeout=5.0, interval=0.005):
    """Calls condition() until it returns something true, and returns that; fails the
    test once `timeout` seconds have gone by."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail("condition not met within %.1f s" % timeout)
        time.sleep(interval)


class Host:
    """One tavelin-hostsim process; its port from the first line it prints."""

    def __init__(self, arguments):
        if "--duration" not in arguments:
            # A test that dies never reaches the teardown, so the host stops by itself too.
            arguments = arguments + ["--duration", "60"]
        self.process = subprocess.Popen([HOSTSIM] + arguments, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on "):
            self.stop()
            pytest.fail("tavelin-hostsim did not start: %r %s" % (line, self.process.stderr.read()))
        self.port = int(line.split(":", 1)[1].split(",", 1)[0].split()[0])

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


def free_udp_ports(count=1):
    """Loopback UDP ports free a moment ago, all different (held open together)."""
    probes = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(count)]
    try:
        for probe in probes:
            probe.bind(("127.0.0.1", 0))
        return [probe.getsockname()[1] for probe in probes]
    finally:
        for probe in probes:
            probe.close()


def free_udp_port():
    return free_udp_ports()[0]


@pytest.fixture
def connect():
    """connect(host arguments, transport="tcp", render=None, calc=False, address="127.0.0.1")
    starts a host, opens an application connected to it and returns (application, host);
    `address` is what the application's settings are given for the loopback address. Both
    are stopped at teardown."""
    started = []

    def start(arguments, transport="tcp", render=None, calc=False, address="127.0.0.1"):
        settings = tavelin.Settings(calc=calc)
        if transport == "tcp":
            host = Host(["--tcp", "127.0.0.1:0"] + arguments)
            started.append(host)
            settings.set_tcp(address, host.port)
            app = tavelin.Application(settings, render).open()
        else:
            # Frames go to the application's port, its messages to the host's.
            port, host_port = free_udp_ports(2)
            settings.set_udp_ex(address, port)
            settings.set_udp_server(address, host_port)
            app = tavelin.Application(settings, render).open()
            started.append(app)
            host = Host(["--udp", "127.0.0.1:%d" % port, "--bind", "127.0.0.1:%d" % host_port] + arguments)
        started.append(host)
        started.append(app)
        return app, host

    yield start
    for item in reversed(started):
        if isinstance(item, Host):
            item.stop()
        else:
            item.destroy()


def wait_for_avatar(app, index=0, ready=lambda avatar: True, timeout=5.0):
    """Polls until the avatar of `index` has been reported and ready(avatar) holds."""
    found = {}

    def condition():
        for event in app.poll():
            if isinstance(event, tavelin.AvatarUpdated) and event.avatar.index == index:
                found["avatar"] = event.avatar
        return "avatar" in found and ready(found["avatar"]) and found["avatar"]

    return wait_until(condition, timeout)
