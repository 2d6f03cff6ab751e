"""Result codes (ETVLError) as exceptions.

Every failing code raises a subclass of TavelinError named after the code, so callers can
catch exactly the case they handle (``except tavelin.NoData``) and still read ``.code``.
The message says which call failed, the argument at fault where there is one, and what
the code means, e.g.

    tavelin.joint_name: tag 60: not a joint tag: 0 to 59 (BadArgument, code 5)
"""

import ctypes
import enum
import sys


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


# What each failing code means, said to someone reading a traceback.
SENTENCES = {
    Result.MoreEvents: "more events are waiting than the array could take",
    Result.BufferTooSmall: "the array given is smaller than the number of items",
    Result.ObjectExpired: "the object is gone: destroyed, or replaced by newer data",
    Result.UnknownHandle: "the handle was never issued for this kind of object",
    Result.BadArgument: "not a value this call accepts",
    Result.Unsupported: "not available here, or the configuration cannot be served",
    Result.NoSuchJoint: "the avatar has no joint of that name",
    Result.NoTransformation: "the frame carries no translation for this joint",
    Result.NoData: "nothing received for it yet, or the latest data does not include it",
    Result.AddressInUse: "the local UDP port is already in use",
    Result.TcpNotConnected: "the TCP connection could not be made, or it was lost",
    Result.NoDestination: "nowhere to send to: no TCP connection and no UDP server address; is it open?",
    Result.CommandIncomplete: "the command lacks a parameter it needs before it can be queued",
    Result.UdpSendFailed: "sending the UDP datagram failed",
    Result.TcpWriteFailed: "writing to the TCP connection failed",
    Result.IncompatibleInterface: "the library has this interface, but not in that version or generation",
}

# Codes about a handle or the connection, not about the value of an argument: with them
# the message does not point at the argument.
_NOT_ABOUT_ARGUMENTS = {
    Result.MoreEvents, Result.BufferTooSmall, Result.ObjectExpired, Result.UnknownHandle, Result.AddressInUse,
    Result.TcpNotConnected, Result.NoDestination, Result.UdpSendFailed, Result.TcpWriteFailed,
}


def _show(value):
    return '"%s"' % value if isinstance(value, str) else str(value)


class TavelinError(Exception):
    """A result code other than success. ``code`` is the numeric value, ``name`` its name;
    ``operation`` the call that failed and ``argument`` the (name, value) at fault, when
    known."""

    code = None

    def __init__(self, code=None, message=None, operation=None, argument=None):
        if code is not None:
            self.code = int(code)
        try:
            self.name = Result(self.code).name
        except ValueError:
            self.name = "Unknown"
        self.operation = operation
        self.argument = argument
        sentence = message or SENTENCES.get(self.code, "result code %s is not one this package knows" % self.code)
        parts = [operation] if operation else []
        if argument is not None:
            parts.append("%s %s" % (argument[0], _show(argument[1])))
        parts.append("%s (%s, code %s)" % (sentence, self.name, self.code))
        super().__init__(": ".join(parts))


_by_code = {}
for _result in Result:
    if _result == Result.None_:
        continue
    _by_code[_result.value] = type(_result.name, (TavelinError,), {"code": _result.value, "__module__": __name__})
    globals()[_result.name] = _by_code[_result.value]

# Codes that report a setting taking effect over another: the call succeeded.
_SUCCESS = {Result.None_, Result.UdpSettingReplaced, Result.TcpSettingReplaced}


def error_for(code, message=None, operation=None, argument=None):
    """The exception instance for a result code."""
    cls = _by_code.get(int(code))
    if cls:
        return cls(message=message, operation=operation, argument=argument)
    return TavelinError(code, message, operation, argument)


def check(code, argument=None, why=None, operation=None):
    """Raises the code's exception unless it means success; returns the code.

    argument: (name, value) of the argument a failure may be about (named in the message
    unless the code is about a handle or the connection); why: {code: sentence} for codes
    this call can say more about than the general sentence; operation: the call's name,
    by default the package's public function or method that made the failing call."""
    if code in _SUCCESS:
        return code
    sentence = why.get(code) if why else None
    if code in _NOT_ABOUT_ARGUMENTS and sentence is None:
        argument = None
    raise error_for(code, sentence, operation or _operation(sys._getframe(1)), argument)


def fitted(value, ctype, name, sentence="out of range for this argument"):
    """value as an int that the ctypes integer type holds, else BadArgument: ctypes would
    pass 2**32 on as 0 for a 32-bit argument without a word."""
    number = int(value)
    if ctype(number).value != number:
        raise error_for(Result.BadArgument, sentence, _operation(sys._getframe(1)), (name, value))
    return number


_PACKAGE = __name__.split(".")[0]


def _operation(frame):
    """The name of the public call a failing library call was made for: the nearest of
    the package's functions on the stack that is not a private helper (_read, _pose, ...).
    "Settings.set_tcp", "Settings()" for a constructor, "tavelin.joint_name" for a
    function of the package."""
    code = None
    while frame is not None and frame.f_globals.get("__name__", "").split(".")[0] == _PACKAGE:
        code = frame.f_code
        if not code.co_name.startswith("_") or code.co_name == "__init__":
            break
        frame = frame.f_back
    if code is None:
        return None
    name = getattr(code, "co_qualname", code.co_name)
    if name.endswith(".__init__"):
        return name[: -len(".__init__")] + "()"
    return name if "." in name else _PACKAGE + "." + name


__all__ = ["Result", "TavelinError", "check", "error_for"] + [r.name for r in Result if r != Result.None_]
