"""Commands with their replies and progress, and the host's notifications."""

import pytest

import tavelin
from conftest import wait_until


def replies_until_result(app, command, timeout=8.0):
    """Polls until `command` has its result; every reply kind seen, and the other events."""
    kinds, others = [], []

    def done():
        for event in app.poll():
            if isinstance(event, tavelin.CommandReply) and event.command is command:
                kinds.append(event.kind)
                if event.kind == tavelin.ReplyKind.PROGRESS:
                    try:
                        others.append(("progress", command.progress.current))
                    except tavelin.NoData:  # the poses announced, none reported on yet
                        pass
            elif isinstance(event, tavelin.ErrorEvent):
                pytest.fail("error event: %r" % event)
            elif not isinstance(event, tavelin.AvatarUpdated):
                others.append(event)
        return tavelin.ReplyKind.RESULT in kinds
    wait_until(done, timeout)
    return kinds, others


@pytest.mark.parametrize("transport", ["tcp", "udp"])
@pytest.mark.parametrize("kind, fail, code, message", [
    (tavelin.CommandKind.START_CAPTURE, None, 0, "Capture started"),
    (tavelin.CommandKind.START_CAPTURE, "StartCapture", 1, None),
    (tavelin.CommandKind.ZERO_POSITION, None, 0, None),
])
def test_command_response_then_result(connect, transport, kind, fail, code, message):
    app, _ = connect(["--still"] + (["--fail", fail] if fail else []), transport)
    command = app.send(tavelin.Command(kind))
    kinds, _ = replies_until_result(app, command)
    # One event per command and poll carries its newest reply, so a response that
    # arrives with the result in one poll is not reported; the order never goes back.
    assert kinds == sorted(kinds) and kinds.count(tavelin.ReplyKind.RESULT) == 1
    assert command.result_code == code
    if message is not None:
        assert command.result_message == message


def test_calibration_reports_progress_of_every_pose(connect):
    app, _ = connect(["--still", "--calibration-seconds", "1"])
    command = app.send(tavelin.Command(tavelin.CommandKind.CALIBRATE_MOTION))
    kinds, others = replies_until_result(app, command)
    assert command.result_code == 0
    progress = command.progress
    assert progress.poses == ["APose", "TPose", "SPose"]
    for pose in progress.poses:
        assert progress.step(pose) == 2 and progress.progress(pose) == 100
    order = ["APose", "TPose", "SPose"]
    names = [value[0] for tag, value in (o for o in others if isinstance(o, tuple))]
    assert set(names) == set(order)
    assert names == sorted(names, key=order.index)  # one pose after the other
    assert kinds == sorted(kinds) and tavelin.ReplyKind.PROGRESS in kinds


def test_recording_notifications_carry_the_take(connect):
    app, _ = connect(["--still"])
    command = app.send(tavelin.Command(tavelin.CommandKind.START_RECORDING, take_name="walk01"))
    _, others = replies_until_result(app, command)
    started = [e for e in others if isinstance(e, tavelin.Notification)
               and e.kind == tavelin.NotifyKind.RECORD_STARTED]
    assert started and started[0].record.take_name == "walk01"
    stop = app.send(tavelin.Command(tavelin.CommandKind.STOP_RECORDING))
    _, others = replies_until_result(app, stop)
    finished = [e.record for e in others if isinstance(e, tavelin.Notification)
                and e.kind == tavelin.NotifyKind.RECORD_FINISHED]
    assert finished and finished[0].take_path == "/takes/walk01.bvh"
    assert (finished[0].save_dir, finished[0].file_suffix) == ("/takes", "bvh")


def test_the_host_greets_with_its_master_device(connect):
    app, _ = connect(["--still"])
    event = app.wait_for(lambda e: isinstance(e, tavelin.Notification)
                         and e.kind == tavelin.NotifyKind.SYSTEM_UPDATED)
    assert event.system.serial_number == "HS-0000-0001"
    assert event.system.version == "1.0.0"


@pytest.mark.parametrize("make, error", [
    (lambda: tavelin.Command(99), tavelin.BadArgument),
    (lambda: tavelin.Command(tavelin.CommandKind.START_CAPTURE, flags=1), tavelin.Unsupported),
    (lambda: tavelin.Command(tavelin.CommandKind.STOP_CAPTURE, flags=7), tavelin.BadArgument),
])
def test_bad_commands_raise(make, error):
    with pytest.raises(error):
        make()


def test_a_destroyed_command_cannot_be_queued(connect):
    app, _ = connect(["--still"])
    command = tavelin.Command(tavelin.CommandKind.START_CAPTURE)
    command.destroy()
    with pytest.raises(tavelin.ObjectExpired):
        app.send(command)
