"""The package's face without a host: loading, result codes, settings, render presets."""

import os
import subprocess
import sys

import pytest

import tavelin
from conftest import ROOT, free_udp_port


def test_library_is_found_through_the_environment_and_reports_its_version():
    assert tavelin.library().path == os.environ["TAVELIN_LIBRARY"]
    text, numbers = tavelin.version(), tavelin.library().version()
    assert text == "%d.%d.%d.%08x" % numbers  # the text spells the numbers
    # The version the build gave the library; CMake's test registration passes it.
    expected = os.environ.get("TAVELIN_EXPECTED_VERSION")
    if expected is None:
        pytest.skip("TAVELIN_EXPECTED_VERSION is not set: the version is not compared with the build's")
    assert text == expected


def test_a_missing_library_is_an_import_time_error_naming_the_variable():
    code = "import tavelin\ntry:\n    tavelin.version()\nexcept OSError as e:\n    print(e)\n"
    environment = dict(os.environ, TAVELIN_LIBRARY="/nonexistent/libTavelin.so",
                       PYTHONPATH=os.path.join(ROOT, "python"))
    output = subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True)
    assert "TAVELIN_LIBRARY" in output.stdout


@pytest.mark.parametrize("name, code", [
    ("PROC_TABLE:ITVLJoint_99", tavelin.IncompatibleInterface),  # newer than the library
    ("PROC_TABLE:ITVLJoint_4_1", tavelin.IncompatibleInterface),  # generation not 0
    ("PROC_TABLE:ITVLNothing_1", tavelin.BadArgument),
    ("nounderscore", tavelin.BadArgument),
])
def test_interface_lookup_failures_raise_the_codes_exception(name, code):
    with pytest.raises(code) as raised:
        tavelin.library().interface(name)
    assert isinstance(raised.value, tavelin.TavelinError)
    assert raised.value.name == code.__name__ and raised.value.code == code.code


def test_older_interface_versions_are_accepted():
    assert tavelin.library().interface("PROC_TABLE:ITVLJoint_1")


@pytest.mark.parametrize("code", [c for c in tavelin.Result if c != tavelin.Result.None_])
def test_every_failing_code_has_an_exception_named_after_it(code):
    error = tavelin.error_for(code)
    assert type(error).__name__ == code.name and error.code == code.value
    assert code.name in str(error)


def test_settings_replaced_codes_are_not_failures():
    settings = tavelin.Settings(udp=7001)
    settings.set_tcp("127.0.0.1", 7003)  # answers 7: TCP replaced UDP, and it took effect
    settings.set_udp(7001)               # answers 8


@pytest.mark.parametrize("call, error", [
    (lambda s: s.set_tcp("not an address", 1), tavelin.BadArgument),
    (lambda s: s.set_bvh_data(3), tavelin.BadArgument),
    (lambda s: s.set_bvh_data(0), tavelin.Unsupported),
])
def test_bad_settings_raise(call, error):
    with pytest.raises(error):
        call(tavelin.Settings())


def test_destroyed_and_never_issued_handles_raise_their_codes():
    settings = tavelin.Settings()
    settings.destroy()
    with pytest.raises(tavelin.ObjectExpired):
        settings.set_udp(7001)
    with pytest.raises(tavelin.UnknownHandle):
        tavelin.Avatar(12345).name


def test_an_application_without_transport_cannot_open():
    with pytest.raises(tavelin.Unsupported):
        tavelin.Application().open()


def test_a_command_on_an_unopened_application_has_no_destination():
    app = tavelin.Application()
    try:
        with pytest.raises(tavelin.NoDestination):
            app.send(tavelin.Command(tavelin.CommandKind.START_CAPTURE))
    finally:
        app.destroy()


def test_context_manager_destroys_the_application_even_on_error():
    with pytest.raises(RuntimeError):
        with tavelin.Application(tavelin.Settings(udp=free_udp_port())) as app:
            raise RuntimeError
    with pytest.raises(tavelin.ObjectExpired):
        list(app.poll())


R, U = tavelin.RotatingDirection, tavelin.UpVector


@pytest.mark.parametrize("preset, up, front, coord, direction, unit", [
    ("default", (U.Y, 1), (tavelin.FrontVector.PRIMARY, 1), tavelin.CoordSystem.RIGHT_HANDED,
     R.COUNTER_CLOCKWISE, tavelin.Unit.CENTIMETER),
    ("unreal4", (U.Z, 1), (tavelin.FrontVector.PRIMARY, 1), tavelin.CoordSystem.LEFT_HANDED,
     None, tavelin.Unit.CENTIMETER),
    ("unity3d", (U.Y, 1), (tavelin.FrontVector.PRIMARY, 1), tavelin.CoordSystem.LEFT_HANDED,
     R.CLOCKWISE, tavelin.Unit.METER),
])
def test_presets_read_back_their_convention(preset, up, front, coord, direction, unit):
    settings = tavelin.RenderSettings.preset(preset)
    assert settings == tavelin.RenderSettings.preset(getattr(tavelin.Preset, preset.upper()))
    assert settings.up == up and settings.coord_system == coord and settings.unit == unit
    assert settings.front[0] == front[0] and (settings.front[1] > 0) == (front[1] > 0)
    if direction is not None:
        assert settings.rotating_direction == direction


def test_custom_render_settings_store_what_they_are_given():
    settings = tavelin.RenderSettings()
    settings.up = (tavelin.UpVector.Z, -1)
    settings.front = (tavelin.FrontVector.SECONDARY, 1)
    settings.coord_system = tavelin.CoordSystem.LEFT_HANDED
    settings.rotating_direction = tavelin.RotatingDirection.CLOCKWISE
    settings.unit = tavelin.Unit.METER
    assert settings.up == (tavelin.UpVector.Z, -1)
    assert settings.front == (tavelin.FrontVector.SECONDARY, 1)
    assert (settings.coord_system, settings.rotating_direction, settings.unit) == \
        (tavelin.CoordSystem.LEFT_HANDED, tavelin.RotatingDirection.CLOCKWISE, tavelin.Unit.METER)
    settings.destroy()
    with pytest.raises(tavelin.ObjectExpired):
        settings.unit


def test_predefined_render_settings_survive_destroy():
    settings = tavelin.RenderSettings.preset("unity3d")
    settings.destroy()
    assert settings.unit == tavelin.Unit.METER


@pytest.mark.parametrize("tag, name, parent", [(0, "Hips", -1), (12, "Head", 11), (39, "LeftHand", 38),
                                               (59, "Spine3", None)])
def test_joint_tag_tables(tag, name, parent):
    assert tavelin.joint_name(tag) == name
    if parent is not None:
        assert tavelin.joint_parent_tag(tag) == parent


@pytest.mark.parametrize("tag", [-1, 60, 1 << 20])
def test_tags_outside_the_skeleton_are_bad_arguments(tag):
    with pytest.raises(tavelin.BadArgument):
        tavelin.joint_name(tag)


def header_tables():
    """{interface: [(slot, argument count)]} from the C header, in slot order."""
    import re

    with open(os.path.join(ROOT, "include", "Tavelin", "TavelinProcTables.h")) as header:
        text = re.sub(r"/\*.*?\*/", "", header.read(), flags=re.S)
    tables = {}
    for match in re.finditer(r"typedef struct TVL(\w+)_ProcTable \{(.*?)\}", text, re.S):
        slots = re.findall(r"\(\*(\w+)\)\(([^)]*)\)", match.group(2))
        tables[match.group(1)] = [(name, len([a for a in args.split(",") if a.strip() not in ("", "void")]))
                                  for name, args in slots]
    return tables


def test_procedure_tables_follow_the_header_slot_by_slot():
    # ctypes reads a table by position: a slot out of order or with the wrong number of
    # arguments calls the wrong function or passes garbage.
    from tavelin._native import TABLES

    header = header_tables()
    for interface, slots in TABLES.items():
        name = interface[4:].rsplit("_", 1)[0]
        expected = header[name]
        assert [(slot, len(args)) for slot, args in slots] == expected, name


def test_destroying_an_application_twice_is_harmless():
    app = tavelin.Application()
    app.destroy()
    app.destroy()
    with pytest.raises(tavelin.ObjectExpired):
        app.avatars


def refused_tcp_settings():
    return tavelin.Settings(tcp=("127.0.0.1", free_udp_port()))  # nobody listens there


def busy_udp_settings(busy):
    return tavelin.Settings(udp=busy.getsockname()[1])


@pytest.fixture
def busy_udp_socket():
    import socket

    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as busy:
        busy.bind(("0.0.0.0", 0))
        yield busy


@pytest.mark.parametrize("make, error", [
    (lambda busy: refused_tcp_settings(), tavelin.TcpNotConnected),
    (busy_udp_settings, tavelin.AddressInUse),
])
def test_network_failures_arrive_as_error_events(busy_udp_socket, make, error):
    from conftest import wait_until

    with tavelin.Application(make(busy_udp_socket)) as app:
        event = wait_until(lambda: next((e for e in app.poll() if isinstance(e, tavelin.ErrorEvent)), None))
    assert isinstance(event.error, error) and event.command is None
    assert str(event.error).startswith("network thread: ")  # not a call of the caller's that failed
