#!/usr/bin/python3
"""print_avatars.py: the Python sample client. It receives skeleton frames from a capture
host and, once a second, prints for every avatar its name, frame index and the global
positions of Hips, Head and both hands.

    PYTHONPATH=python examples/python/print_avatars.py --tcp 127.0.0.1:7003
    options: --udp PORT                   receive on a UDP port instead
             --preset default|unreal4|unity3d
             --duration SECONDS           stop by itself (default: run until Ctrl-C)
"""

import argparse
import sys
import time

import tavelin

JOINTS = ("Hips", "Head", "LeftHand", "RightHand")


def describe(avatar):
    try:
        frame = "%6d" % avatar.frame_index
    except tavelin.Unsupported:  # legacy frames carry no frame index
        frame = "%6s" % "-"
    parts = ["%-12s frame %s" % (avatar.name, frame)]
    for name in JOINTS:
        try:
            parts.append("%s (%7.2f, %7.2f, %7.2f)" % ((name,) + avatar.joint(name).global_position))
        except tavelin.TavelinError as error:  # NoSuchJoint, NoTransformation, ...
            parts.append("%s (%s)" % (name, error.name))
    return "  ".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    transport = parser.add_mutually_exclusive_group(required=True)
    transport.add_argument("--tcp", metavar="ADDRESS:PORT")
    transport.add_argument("--udp", metavar="PORT", type=int)
    parser.add_argument("--preset", choices=[p.name.lower() for p in tavelin.Preset], default="default")
    parser.add_argument("--duration", type=float, default=0)
    arguments = parser.parse_args()

    settings = tavelin.Settings()
    if arguments.tcp:
        address, _, port = arguments.tcp.rpartition(":")
        settings.set_tcp(address, int(port))
    else:
        settings.set_udp(arguments.udp)

    start = time.monotonic()
    next_print = start + 1
    avatars = {}  # by avatar index, so that they print in order
    with tavelin.Application(settings, arguments.preset) as app:
        try:
            while not arguments.duration or time.monotonic() - start < arguments.duration:
                # Waits for the library until the next print is due, then polls.
                for event in app.poll(timeout=max(0.0, next_print - time.monotonic())):
                    if isinstance(event, tavelin.AvatarUpdated):
                        avatars[event.avatar.index] = event.avatar
                    elif isinstance(event, tavelin.ErrorEvent):
                        # AddressInUse, or TcpNotConnected (the library retries every second).
                        print("error:", event.error, file=sys.stderr)
                if time.monotonic() >= next_print:
                    print("--- %.1f s" % (time.monotonic() - start))
                    for index in sorted(avatars):
                        print(describe(avatars[index]))
                    sys.stdout.flush()
                    next_print += 1
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
