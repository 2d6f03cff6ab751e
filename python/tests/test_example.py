"""examples/python/print_avatars.py against the stand-in host."""

import os
import re
import subprocess
import sys

from conftest import ROOT, Host


def test_print_avatars_prints_every_avatar_once_a_second():
    host = Host(["--tcp", "127.0.0.1:0", "--avatars", "2", "--still"])
    try:
        environment = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
        output = subprocess.run(
            [sys.executable, os.path.join(ROOT, "examples", "python", "print_avatars.py"),
             "--tcp", "127.0.0.1:%d" % host.port, "--preset", "unity3d", "--duration", "1.5"],
            env=environment, capture_output=True, text=True, timeout=30)
    finally:
        host.stop()
    assert output.returncode == 0, output.stderr
    lines = output.stdout.splitlines()
    # The report's time is when it ran: on a busy machine, a little past the second.
    assert re.match(r"--- 1\.[0-9] s$", lines[0]), lines[0]
    # Unity convention: metres; the still pose has its hips 0.95 m up.
    assert re.match(r"Performer0 +frame +\d+  Hips \( *-?0\.00, +0\.95, +-?0\.00\)", lines[1]), lines[1]
    assert lines[2].startswith("Performer1 ")
