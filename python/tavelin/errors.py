"""Result codes (ETVLError) as exceptions.

Every failing code raises a subclass of TavelinError named after the code, so callers can
catch exactly the case they handle (``except tavelin.NoData``) and still read ``.code``.
"""

import enum


class Result(enum.IntEnum):
    None_ = 0
    MoreEvents = 1
    BufferTooSmall = 2
    ObjectExpired = 3
    UnknownHandle = 4
    BadArgument = 5
    Unsupported = 6
    UdpSettingReplaced = 7
    TcpSettingReplaced = 8
    NoSuchJoint = 10
    NoTransformation = 11
    NoData = 12
    AddressInUse = 15
    TcpNotConnected = 16
    NoDestination = 17
    CommandIncomplete = 18
    UdpSendFailed = 19
    TcpWriteFailed = 20
    IncompatibleInterface = 22


class TavelinError(Exception):
    """A result code other than success. ``code`` is the numeric value, ``name`` its name."""

    code = None

    def __init__(self, code=None, message=None):
        if code is not None:
            self.code = int(code)
        try:
            self.name = Result(self.code).name
        except ValueError:
            self.name = "Unknown"
        text = "%s (%d)" % (self.name, self.code)
        super().__init__(text + (": " + message if message else ""))


_by_code = {}
for _result in Result:
    if _result == Result.None_:
        continue
    _by_code[_result.value] = type(_result.name, (TavelinError,), {"code": _result.value, "__module__": __name__})
    globals()[_result.name] = _by_code[_result.value]

# Codes that report a setting taking effect over another: the call succeeded.
_SUCCESS = {Result.None_, Result.UdpSettingReplaced, Result.TcpSettingReplaced}


def error_for(code, message=None):
    """The exception instance for a result code."""
    cls = _by_code.get(int(code))
    return cls(message=message) if cls else TavelinError(code, message)


def check(code, message=None):
    """Raises the code's exception unless it means success; returns the code."""
    if code not in _SUCCESS:
        raise error_for(code, message)
    return code


__all__ = ["Result", "TavelinError", "check", "error_for"] + [r.name for r in Result if r != Result.None_]
