"""Recordings of `tavelin record`, replayed into an application with no host and no
network: each chunk is fed to the library exactly as it was received."""

import struct
import time

_MAGIC = b"TVLREC\0\0"
_HEADER = struct.Struct("<8sIIQII")  # magic, version, transport, start (us), flags, reserved
_CHUNK = struct.Struct("<QI")  # receive time (us since the start), length
_FLAG_CALC = 1
_MAX_CHUNK = 16 << 20


class Recording:
    """A recording file: its transport ("udp" or "tcp"), whether it holds a calc stream,
    its start (microseconds since the Unix epoch) and its chunks.

        recording = tavelin.Recording("take.tvlrec")
        with recording.application("unity3d") as app:
            for chunk_time_us, events in recording.replay(app):
                ...
    """

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as stream:
            header = stream.read(_HEADER.size)
        if len(header) < _HEADER.size:
            raise ValueError("%s: not a recording (too short)" % path)
        magic, version, transport, start, flags, _ = _HEADER.unpack(header)
        if magic != _MAGIC:
            raise ValueError("%s: not a recording" % path)
        if version != 1:
            raise ValueError("%s: recording format %d is not known" % (path, version))
        self.transport = "tcp" if transport == 1 else "udp"
        self.calc = bool(flags & _FLAG_CALC)
        self.start_us = start

    def chunks(self):
        """Yields (receive time in microseconds since the start, bytes) for every chunk;
        a last chunk cut short is left out."""
        with open(self.path, "rb") as stream:
            stream.seek(_HEADER.size)
            while True:
                head = stream.read(_CHUNK.size)
                if len(head) < _CHUNK.size:
                    return
                at, length = _CHUNK.unpack(head)
                if length > _MAX_CHUNK:
                    return
                data = stream.read(length)
                if len(data) < length:
                    return
                yield at, data

    __iter__ = chunks

    def application(self, render_settings=None):
        """A new Application whose settings match the recording's stream, opened for
        feeding (no socket). Destroy it when done, or use it in a with statement."""
        from ._api import Application, Settings

        # A fed application opens no socket, but settings are complete only with a
        # transport: the port named here is never bound.
        settings = Settings(udp=7001, calc=self.calc)
        app = Application(settings, render_settings)
        try:
            app.open_feed()
        except BaseException:
            app.destroy()
            raise
        return app

    def replay(self, app, realtime=False):
        """Feeds every chunk to `app` (opened for feeding) and yields (receive time in
        microseconds, the events of the poll after it). Arrival times are the recorded
        ones, on the monotonic clock from the moment the replay starts; with `realtime`
        the chunks are fed at their recorded pace."""
        base = time.monotonic_ns()
        for at, data in self.chunks():
            due = base + at * 1000
            if realtime:
                delay = (due - time.monotonic_ns()) / 1e9
                if delay > 0:
                    time.sleep(delay)
            app.feed(data, arrival_ns=due)
            yield at, list(app.poll())
