"""Calc frames, stand-alone sensor modules, rigid bodies, trackers and hub items."""

import math

import pytest

import tavelin
from conftest import wait_for_avatar, wait_until


def norm(v):
    return math.sqrt(sum(x * x for x in v))


@pytest.mark.parametrize("transport", ["tcp", "udp"])
def test_calc_qdb_sensor_values(connect, transport):
    app, _ = connect(["--calc", "qdb", "--still"], transport, calc=True)
    avatar = wait_for_avatar(app)
    for joint in avatar.joints:
        sensor = joint.sensor_module
        # 10000 * (avatar index + 1) + joint number, numbered from 1 in skeleton order.
        assert sensor.id == 10001 + joint.tag
        assert norm(sensor.posture) == pytest.approx(1, abs=1e-4)
        assert norm(sensor.acceleration) == pytest.approx(9.81, abs=0.05)  # standing still
        assert sensor.angular_velocity == pytest.approx((0, 0, 0), abs=1e-3)
        assert norm(sensor.compass) == pytest.approx(0.48, abs=0.01)
        assert 30.0 <= sensor.temperature <= 32.0


def test_calc_qda_body_parts(connect):
    app, _ = connect(["--calc", "qda", "--still"], calc=True)
    avatar = wait_for_avatar(app)
    hips = avatar.joint("Hips").body_part
    assert hips.position == pytest.approx((0, 95, 0), abs=1e-2)
    assert hips.displacement_speed == pytest.approx((0, 0, 0), abs=1e-2)
    half = math.radians(30) / 2
    assert abs(sum(a * b for a, b in zip(hips.posture, (0, math.sin(half), 0, math.cos(half))))) == \
        pytest.approx(1, abs=1e-4)
    # The first layout carries no sensor id.
    with pytest.raises(tavelin.NoData):
        avatar.joint("Hips").sensor_module.id


def test_standalone_sensor_modules_arrive_as_events(connect):
    app, _ = connect(["--calc", "qdb", "--sensor-modules", "3"], calc=True)
    seen = {}

    def all_seen():
        for event in app.poll():
            if isinstance(event, tavelin.SensorModuleUpdated):
                seen[event.sensor_module.id] = event.sensor_module
        return len(seen) == 3
    wait_until(all_seen)
    assert sorted(seen) == [1001, 1002, 1003]
    assert set(app.sensor_modules) == set(seen.values())


def test_rigid_bodies_of_an_avatar(connect):
    app, _ = connect(["--rigid-bodies", "2"])
    avatar = wait_for_avatar(app, ready=lambda a: len(a.rigid_bodies) == 2)
    bodies = sorted(avatar.rigid_bodies, key=lambda body: body.id)
    # The first prop is held in the right hand, the second in the left.
    assert [body.joint_tag for body in bodies] == [16, 39]
    for body in bodies:
        assert norm(body.rotation) == pytest.approx(1, abs=1e-4)
        assert len(body.position) == 3


@pytest.mark.parametrize("count", [1, 3])
def test_trackers(connect, count):
    app, _ = connect(["--trackers", str(count)])
    event = app.wait_for(lambda e: isinstance(e, tavelin.TrackerUpdated))
    tracker = event.tracker
    assert app.trackers == [tracker]
    names = wait_until(lambda: list(app.poll()) is not None and tracker.device_names)
    assert names == ["tracker-%d" % i for i in range(1, count + 1)]
    for name in names:
        x, y, z = tracker.position(name)
        # Circling the room at radii of 110 to 290 cm and heights of 40 to 190 cm.
        assert 109 <= math.hypot(x, z) <= 291 and 39 <= y <= 191
        assert norm(tracker.rotation(name)) == pytest.approx(1, abs=1e-4)
    with pytest.raises(tavelin.NoData):
        tracker.position("no-such-device")


HUB_KINDS = {
    "imu": (tavelin.EventType.HUB_IMU, tavelin.Hub.sensor_modules, 4),
    "rigid-bodies": (tavelin.EventType.HUB_RIGID_BODY, tavelin.Hub.rigid_bodies, 2),
    "markers": (tavelin.EventType.HUB_MARKER, tavelin.Hub.markers, 6),
    "pwr": (tavelin.EventType.HUB_PWR, tavelin.Hub.pwr_devices, 3),
}


@pytest.mark.parametrize("kind", sorted(HUB_KINDS))
def test_hub_items_of_each_kind(connect, kind):
    app, _ = connect(["--hub", kind])
    event_type, listing, count = HUB_KINDS[kind]
    app.wait_for(lambda e: isinstance(e, tavelin.HubUpdated) and e.type == event_type)
    items = listing()
    assert len(items) == count
    assert [item.handle & 0xFFFFFFFF for item in items] == list(range(1, count + 1))


def test_hub_values_as_the_hub_sent_them(connect):
    # Render settings never apply to hub items: read in the Unity convention, they are
    # still centimetres, Y up.
    app, _ = connect(["--hub", "imu,rigid-bodies,markers,pwr"], render="unity3d")
    kinds = set()

    def every_kind():
        kinds.update(e.type for e in app.poll() if isinstance(e, tavelin.HubUpdated))
        return len(kinds) == 4
    wait_until(every_kind)
    rates = {sensor.id: sensor.angular_velocity for sensor in tavelin.Hub.sensor_modules()}
    assert rates == {i: pytest.approx((0, r, 0), abs=1e-3) for i, r in zip(range(1, 5), (12, -18, 24, -30))}
    for sensor in tavelin.Hub.sensor_modules():
        assert norm(sensor.acceleration) == pytest.approx(9.81, abs=0.3)
    for marker in tavelin.Hub.markers():
        x, y, z = marker.position
        assert 79 <= math.hypot(x, z) <= 151 and 24 <= y <= 166
    for body, height in zip(tavelin.Hub.rigid_bodies(), (90, 140)):
        x, y, z = body.position
        assert y == pytest.approx(height, abs=1e-3) and math.hypot(x, z) == pytest.approx(140, abs=0.1)
        assert norm(body.axis_angle[:3]) == pytest.approx(1, abs=1e-4)
    for device in tavelin.Hub.pwr_devices():
        assert device.status == 1
        assert norm(device.rotation) == pytest.approx(1, abs=1e-4)
        x, _, z = device.position
        assert 119 <= math.hypot(x, z) <= 221
    assert all(stamp > 0 for stamp in tavelin.Hub.timestamps().values())
