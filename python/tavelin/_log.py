"""The library's log lines: their level, and forwarding them into Python's logging."""

import ctypes
import enum
import logging

from ._native import LogCallback, library
from .errors import check, fitted


class LogLevel(enum.IntEnum):
    """Levels of the library's log lines, lowest first (ETVLLogLevel)."""

    TRACE = 0
    DEBUG = 1
    INFO = 2
    WARN = 3
    ERROR = 4
    CRITICAL = 5
    OFF = 6


# The library's levels as Python's; trace has no level of its own there.
_PYTHON_LEVELS = {
    LogLevel.TRACE: 5, LogLevel.DEBUG: logging.DEBUG, LogLevel.INFO: logging.INFO,
    LogLevel.WARN: logging.WARNING, LogLevel.ERROR: logging.ERROR, LogLevel.CRITICAL: logging.CRITICAL,
}

# The installed callback: ctypes frees a callback whose object is collected, so the one
# the library holds is kept here until it is replaced.
_forwarder = None


def set_log_level(level):
    """Lines below `level` (a LogLevel or its number) are dropped, process-wide."""
    check(library().Log.SetLogLevel(fitted(level, ctypes.c_int32, "level")), ("level", level))


def log_level():
    """The current LogLevel."""
    value = ctypes.c_int32()
    check(library().Log.GetLogLevel(ctypes.byref(value)))
    return LogLevel(value.value)


def forward_logs(logger=None):
    """Sends the library's log lines to `logger` (a logging.Logger; by default the one
    named "tavelin") instead of standard output, at the matching Python level. Lines may
    come from the library's network threads; logging is thread-safe."""
    global _forwarder
    target = logger if logger is not None else logging.getLogger("tavelin")

    def receive(level, message, _context):
        try:
            target.log(_PYTHON_LEVELS.get(level, logging.ERROR), message.decode("utf-8", "replace"))
        except Exception:  # a handler's failure must not travel into the library
            pass

    callback = LogCallback(receive)
    check(library().Log.SetLogCallback(callback, None))
    _forwarder = callback  # only now: the previous one is no longer called


def stop_forwarding_logs():
    """Back to the library's own output (standard output)."""
    global _forwarder
    check(library().Log.SetLogCallback(LogCallback(), None))
    _forwarder = None
