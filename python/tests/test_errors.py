"""What the package says when something fails, and host names in place of addresses."""

import pytest

import tavelin
from conftest import wait_for_avatar

UNRESOLVABLE = "no.such.host.invalid"  # the .invalid domain never resolves


def expired_settings():
    settings = tavelin.Settings()
    settings.destroy()
    return settings


def expired_render_settings():
    settings = tavelin.RenderSettings()
    settings.destroy()
    return settings


def destroyed_application():
    app = tavelin.Application()
    app.destroy()
    return app


def unopened_application():
    return tavelin.Application()


# (call, exception, message): the message whole, from the call's name to the code.
@pytest.mark.parametrize("call, error, message", [
    # an argument the library refuses
    (lambda: tavelin.joint_name(60), tavelin.BadArgument,
     "tavelin.joint_name: tag 60: not a joint tag: 0 to 59 (BadArgument, code 5)"),
    (lambda: tavelin.Command(99), tavelin.BadArgument,
     "Command(): kind 99: not a value this call accepts (BadArgument, code 5)"),
    (lambda: tavelin.Settings().set_bvh_data(0), tavelin.Unsupported,
     "Settings.set_bvh_data: data 0: 0 names no stream form at all (Unsupported, code 6)"),
    (lambda: tavelin.library().interface("PROC_TABLE:ITVLJoint_99"), tavelin.IncompatibleInterface,
     'Library.interface: name "PROC_TABLE:ITVLJoint_99": the library has this interface, but not in that'
     " version or generation (IncompatibleInterface, code 22)"),
    # an argument refused before the library sees it
    (lambda: tavelin.RenderSettings.preset("unity"), tavelin.BadArgument,
     'RenderSettings.preset: kind "unity": not a preset: default, unreal4 or unity3d (BadArgument, code 5)'),
    # a handle: the argument is not blamed for it
    (lambda: expired_settings().set_tcp("127.0.0.1", 7003), tavelin.ObjectExpired,
     "Settings.set_tcp: the object is gone: destroyed, or replaced by newer data (ObjectExpired, code 3)"),
    (lambda: tavelin.Avatar(12345).name, tavelin.UnknownHandle,
     "Avatar.name: the handle was never issued for this kind of object (UnknownHandle, code 4)"),
    (lambda: setattr(expired_render_settings(), "unit", tavelin.Unit.METER), tavelin.ObjectExpired,
     "RenderSettings.unit: the object is gone: destroyed, or replaced by newer data (ObjectExpired, code 3)"),
    (lambda: list(destroyed_application().poll()), tavelin.ObjectExpired,
     "Application.poll: the object is gone: destroyed, or replaced by newer data (ObjectExpired, code 3)"),
    # the application's state
    (lambda: unopened_application().open(), tavelin.Unsupported,
     "Application.open: no settings, no transport chosen with set_udp or set_tcp, or no usable stream form"
     " (Unsupported, code 6)"),
    (lambda: unopened_application().send(tavelin.Command(tavelin.CommandKind.START_CAPTURE)),
     tavelin.NoDestination,
     "Application.send: nowhere to send to: no TCP connection and no UDP server address; is it open?"
     " (NoDestination, code 17)"),
    (lambda: unopened_application().feed(b"\0"), tavelin.Unsupported,
     "Application.feed: the application is not open for feeding: call open_feed first (Unsupported, code 6)"),
])
def test_a_failure_says_the_call_the_argument_and_what_the_code_means(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message
    assert raised.value.code == error.code and isinstance(raised.value, tavelin.TavelinError)


def test_failures_of_the_received_data_say_what_is_missing(connect):
    app, _ = connect(["--calc", "qda", "--still"], calc=True)
    avatar = wait_for_avatar(app)
    with pytest.raises(tavelin.NoSuchJoint) as raised:
        avatar.joint("Tail")
    assert str(raised.value) == 'Avatar.joint: name "Tail": the avatar has no joint of that name (NoSuchJoint, code 10)'
    with pytest.raises(tavelin.NoData) as raised:
        avatar.joint("Hips").sensor_module.id  # this calc layout carries no sensor id
    assert str(raised.value) == ("SensorModule.id: nothing received for it yet, or the latest data does not include"
                                 " it (NoData, code 12)")


def test_a_code_without_a_call_still_explains_itself():
    assert str(tavelin.error_for(16)) == \
        "the TCP connection could not be made, or it was lost (TcpNotConnected, code 16)"
    assert str(tavelin.error_for(99)) == "result code 99 is not one this package knows (Unknown, code 99)"


# --- host names ---------------------------------------------------------------------------


@pytest.mark.parametrize("transport", ["tcp", "udp"])
def test_localhost_reaches_the_host(connect, transport):
    app, _ = connect([], transport, address="localhost")
    assert wait_for_avatar(app).joint("Hips")


SETTERS = ["set_tcp", "set_udp_server", "set_udp_ex"]


@pytest.mark.parametrize("setter", SETTERS)
@pytest.mark.parametrize("address, argument, sentence", [
    (UNRESOLVABLE, "", '"%s" is not a dotted IPv4 address and does not resolve to one' % UNRESOLVABLE),
    ("::1", "", '"::1" is not a dotted IPv4 address and does not resolve to one'),  # IPv4 only
    ("", "", '"" is not a dotted IPv4 address and does not resolve to one'),
    # Digits and dots are not resolved: the resolver would take "1.2.3" for 1.2.0.3.
    ("1.2.3", 'address "1.2.3": ', "not a dotted IPv4 address"),
    ("256.0.0.1", 'address "256.0.0.1": ', "not a dotted IPv4 address"),
])
def test_an_address_that_is_no_ipv4_address_is_refused_with_the_call_named(setter, address, argument, sentence):
    with pytest.raises(tavelin.BadArgument) as raised:
        getattr(tavelin.Settings(), setter)(address, 7003)
    assert str(raised.value) == "Settings.%s: %s%s (BadArgument, code 5)" % (setter, argument, sentence)


@pytest.mark.parametrize("setter", SETTERS)
@pytest.mark.parametrize("port", [-1, 65536, 70000])
def test_a_port_outside_16_bits_is_refused_not_wrapped(setter, port):
    # ctypes would hand the library 70000 as 4464 and -1 as 65535.
    with pytest.raises(tavelin.BadArgument) as raised:
        getattr(tavelin.Settings(), setter)("127.0.0.1", port)
    assert str(raised.value) == "Settings.%s: port %d: not a port number: 0 to 65535 (BadArgument, code 5)" % (
        setter, port)


@pytest.mark.parametrize("port", [-1, 65536])
def test_a_udp_port_outside_16_bits_is_refused(port):
    with pytest.raises(tavelin.BadArgument, match=r"^Settings\.set_udp: port %d: " % port):
        tavelin.Settings(udp=port)


# ctypes passes an integer on modulo the argument's width: each of these was once taken
# for a small valid value (2**32 as tag 0, "Hips"; as command kind 0, start capture).
@pytest.mark.parametrize("call, message", [
    (lambda: tavelin.joint_name(2 ** 32), "tavelin.joint_name: tag 4294967296: not a joint tag: 0 to 59"),
    (lambda: tavelin.joint_child_tags(2 ** 32 + 12), "tavelin.joint_child_tags: tag 4294967308: not a joint tag"),
    (lambda: tavelin.Command(2 ** 32), "Command(): kind 4294967296: out of range for this argument"),
    (lambda: tavelin.Command(tavelin.CommandKind.START_RECORDING).set_value(2 ** 32, 1),
     "Command.set_value: index 4294967296: out of range"),
    (lambda: tavelin.set_log_level(2 ** 32 + 3), "tavelin.set_log_level: level 4294967299: out of range"),
    (lambda: tavelin.Settings().set_bvh_data(-2 ** 31 - 1), "Settings.set_bvh_data: data -2147483649: out of range"),
])
def test_an_integer_the_library_argument_cannot_hold_is_refused_not_wrapped(call, message):
    with pytest.raises(tavelin.BadArgument) as raised:
        call()
    assert str(raised.value).startswith(message)
