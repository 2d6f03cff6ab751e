"""What an engine or a script embeds the library with: waiting for events instead of
sleeping, recordings fed without a socket, and the library's log lines in Python's
logging."""

import logging
import os
import socket
import struct
import threading
import time

import pytest

import tavelin
from conftest import Host, free_udp_port, wait_until


def silent_application():
    """An application on a UDP port nobody sends to."""
    return tavelin.Application(tavelin.Settings(udp=free_udp_port())).open()


def json_envelope(text):
    body = text.encode()
    return b"\xdf\xd4" + struct.pack("<HI", 74, len(body)) + body + b"\xdf\xe4"


def test_wait_returns_as_soon_as_a_frame_is_in(connect):
    app, _ = connect(["--still"])
    assert app.wait(timeout=10.0) is True
    # The host may say something before its first frame: poll until the frame is in.
    started = time.monotonic()
    while time.monotonic() - started < 10.0:
        if any(isinstance(event, tavelin.AvatarUpdated) for event in app.poll(timeout=10.0)):
            break
    else:
        pytest.fail("no frame within 10 s")


def test_wait_times_out_on_silence_and_answers_at_once_when_closed():
    app = silent_application()
    try:
        started = time.monotonic()
        assert app.wait(timeout=0.3) is False
        assert time.monotonic() - started >= 0.29
        assert list(app.poll(timeout=0.05)) == []
        app.close()
        started = time.monotonic()
        assert app.wait(timeout=30.0) is False  # nothing can arrive on a closed application
        assert time.monotonic() - started < 5.0
    finally:
        app.destroy()


def test_events_yields_what_arrives_and_ends_after_a_quiet_timeout(connect):
    app, host = connect(["--still"])
    seen = []
    for event in app.events(timeout=5.0):
        seen.append(event)
        if len(seen) == 3:
            break
    assert len(seen) == 3
    host.stop()
    # The host is gone: events() ends once nothing arrived for the timeout.
    started = time.monotonic()
    for _ in app.events(timeout=0.3):
        pass
    assert time.monotonic() - started < 10.0


def test_interrupt_wait_ends_a_wait_on_another_thread():
    app = silent_application()
    returned = threading.Event()
    try:
        def interrupt():
            while not returned.wait(0.01):
                app.interrupt_wait()

        helper = threading.Thread(target=interrupt)
        helper.start()
        started = time.monotonic()
        try:
            assert app.wait(timeout=30.0) is False
        finally:
            returned.set()
            helper.join()
        assert time.monotonic() - started < 10.0
    finally:
        app.destroy()


def record_from_host(path, seconds=0.5):
    """A TCP recording of `tavelin record`'s format, taken straight from a host."""
    host = Host(["--tcp", "127.0.0.1:0", "--still", "--avatars", "2"])
    try:
        connection = socket.create_connection(("127.0.0.1", host.port), timeout=5)
        connection.settimeout(0.05)
        start = time.monotonic_ns()
        chunks = []
        while time.monotonic_ns() - start < seconds * 1e9:
            try:
                data = connection.recv(65536)
            except socket.timeout:
                continue
            if not data:
                break
            chunks.append(((time.monotonic_ns() - start) // 1000, data))
        connection.close()
    finally:
        host.stop()
    with open(path, "wb") as stream:
        stream.write(struct.pack("<8sIIQII", b"TVLREC\0\0", 1, 1, int(time.time() * 1e6), 0, 0))
        for at, data in chunks:
            stream.write(struct.pack("<QI", at, len(data)) + data)
    return chunks


def test_a_recording_replays_the_same_way_every_time(tmp_path):
    path = os.path.join(str(tmp_path), "take.tvlrec")
    chunks = record_from_host(path)
    assert chunks, "the host sent nothing"
    recording = tavelin.Recording(path)
    assert recording.transport == "tcp" and not recording.calc

    def replay():
        seen = []
        app = recording.application("unity3d")
        try:
            for at, events in recording.replay(app):
                for event in events:
                    if isinstance(event, tavelin.AvatarUpdated):
                        avatar = event.avatar
                        timing = avatar.frame_timing
                        positions, rotations = avatar.global_pose()
                        seen.append((at, avatar.index, timing.frame_index, positions.tobytes(), rotations.tobytes()))
        finally:
            app.destroy()
        return seen

    first = replay()
    assert {index for _, index, *_ in first} == {0, 1}
    assert replay() == first


def test_feeding_needs_an_application_opened_for_it():
    app = tavelin.Application(tavelin.Settings(udp=7001))
    try:
        with pytest.raises(tavelin.Unsupported):
            app.feed(b"\x00\x01")
        app.open_feed()
        app.feed(b"")  # nothing to do
        app.close()
        with pytest.raises(tavelin.Unsupported):
            app.feed(b"\x00\x01")
    finally:
        app.destroy()


def test_statistics_count_fed_bytes_and_what_they_held():
    app = tavelin.Application(tavelin.Settings(udp=7001))
    try:
        assert app.statistics == tavelin.ReceiveStatistics(*[0] * 9)
        app.open_feed()
        app.feed(json_envelope("{ not JSON"))
        app.feed(b"\x01" * 100)
        stats = app.statistics
        assert stats.bytes_received == len(json_envelope("{ not JSON")) + 100
        assert stats.malformed_messages == 1
        # Everything but the last bytes, too few to tell a frame by, was passed over.
        assert stats.bytes_skipped == stats.bytes_received - 8
        assert stats.skeleton_frames == stats.json_messages == 0
    finally:
        app.destroy()


class Collect(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)


def test_library_lines_reach_python_logging_at_their_level():
    logger = logging.getLogger("tavelin.test")
    logger.setLevel(logging.DEBUG)
    logger.propagate = False
    collect = Collect()
    logger.addHandler(collect)
    app = tavelin.Application(tavelin.Settings(udp=7001)).open_feed()
    try:
        tavelin.forward_logs(logger)
        app.feed(json_envelope("{ this is not JSON"))
        wait_until(lambda: collect.records, timeout=5.0)
        record = collect.records[0]
        assert record.levelno == logging.ERROR
        assert "parse json error" in record.getMessage()
        assert not record.getMessage().endswith("\n")

        tavelin.set_log_level(tavelin.LogLevel.OFF)
        assert tavelin.log_level() == tavelin.LogLevel.OFF
        app.feed(json_envelope("{ still not JSON"))
        assert len(collect.records) == 1, "a line below the level is dropped"
        with pytest.raises(tavelin.BadArgument):
            tavelin.set_log_level(7)
        assert tavelin.log_level() == tavelin.LogLevel.OFF
    finally:
        tavelin.set_log_level(tavelin.LogLevel.TRACE)
        tavelin.stop_forwarding_logs()
        logger.removeHandler(collect)
        app.destroy()
