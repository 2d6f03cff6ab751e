#!/usr/bin/python3
"""Reading one streamed skeleton from Python, against the C call it wraps.

An application opened for feeding is handed the C benchmarks' skeleton frame and polled,
so every read below finds a new frame whose global pose is not computed yet, as a live
reader does. What one whole-pose read costs is the time of (feed, poll, read) less that
of (feed, poll), for:

- global_pose(out=...): one call into the library, into arrays made once;
- the per-joint path the package took before: each joint's tag, global position and
  global rotation, one call each (177 calls);

and the C side is the same difference measured by apply_read_bench (applying a frame
and reading its whole global pose, less applying alone). Rows are printed in the bench
table's form (ROW, measurement, library, baseline, ratio, target, verdict).

    bench/python_pose_bench.py BENCH_DIR [--repetitions N] [--iterations N]

BENCH_DIR holds bench/apply_read_bench; the library is the one TAVELIN_LIBRARY names.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python"))
import numpy  # noqa: E402
import tavelin  # noqa: E402


def c_pose_call_ns(bench_dir, repetitions):
    """The C call's median nanoseconds: apply + whole pose, less apply alone."""
    output = subprocess.run(
        [os.path.join(bench_dir, "bench", "apply_read_bench"),
         "--benchmark_filter=BM_ApplyAndGlobalPose$|BM_ApplyOnly$|BM_EulerToQuaternion59$",
         "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
         "--benchmark_min_time=0.2"],
        check=True, capture_output=True, text=True).stdout
    figures = {}
    for line in output.splitlines():
        cells = line.split("\t")
        if cells[0] != "ROW":
            continue
        number = re.match(r"([0-9.]+)", cells[2])
        if cells[1].startswith("apply one frame + whole global pose") and number:
            figures["apply+pose"] = float(number.group(1))
        elif "of which applying the frame" in cells[1] and number:
            figures["apply"] = float(number.group(1))
    return figures["apply+pose"] - figures["apply"]


def timed(step, iterations):
    start = time.perf_counter_ns()
    for _ in range(iterations):
        step()
    return (time.perf_counter_ns() - start) / iterations


def describe(values, unit, digits=1):
    return "%.*f (%.*f..%.*f) %s" % (digits, statistics.median(values), digits, min(values), digits, max(values),
                                     unit)


def row(measurement, library, baseline, ratio, target, verdict):
    print("\t".join(["ROW", measurement, library, baseline, ratio, target, verdict]), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench_dir")
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--iterations", type=int, default=2000)
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "frame.bin")
        subprocess.run([os.path.join(arguments.bench_dir, "bench", "apply_read_bench"), "--write-frame=" + path],
                       check=True)
        with open(path, "rb") as stream:
            frame = stream.read()

    app = tavelin.Application(tavelin.Settings(udp=7001), "unity3d").open_feed()
    try:
        app.feed(frame)
        avatar = next(event.avatar for event in app.poll() if isinstance(event, tavelin.AvatarUpdated))
        joints = avatar.joints
        out = (numpy.empty((tavelin.POSE_ROWS, 3), dtype=numpy.float32),
               numpy.empty((tavelin.POSE_ROWS, 4), dtype=numpy.float32))

        def feed_and_poll():
            app.feed(frame)
            for _ in app.poll():
                pass

        def whole_pose():
            feed_and_poll()
            avatar.global_pose(out=out)

        def per_joint():
            feed_and_poll()
            for joint in joints:
                tag = joint.tag
                out[0][tag] = joint.global_position
                out[1][tag] = joint.global_rotation

        # Repetitions interleaved, so a burst of load elsewhere falls on every side alike.
        poses, joint_paths = [], []
        for _ in range(arguments.repetitions):
            base = timed(feed_and_poll, arguments.iterations)
            poses.append((timed(whole_pose, arguments.iterations) - base) / 1000.0)
            joint_paths.append((timed(per_joint, max(1, arguments.iterations // 10)) - base) / 1000.0)
    finally:
        app.destroy()

    c_us = c_pose_call_ns(arguments.bench_dir, max(3, arguments.repetitions // 3)) / 1000.0
    pose_us = statistics.median(poses)
    ratio = pose_us / c_us
    row("Python: Avatar.global_pose(out=...) per new skeleton, in /usr/bin/python3 / the C call it wraps "
        "(GetAvatarGlobalPose)", describe(poses, "us"), "%.2f us" % c_us, "%.2f x" % ratio, "<= 25 us, <= 5.00 x",
        "pass" if pose_us <= 25.0 and ratio <= 5.0 else "FAIL")
    row("  the per-joint path (59 x tag, global position, global rotation: 177 calls)", describe(joint_paths, "us"),
        "%.2f us" % c_us, "%.1f x" % (statistics.median(joint_paths) / c_us), "(reported)", "-")


if __name__ == "__main__":
    main()
