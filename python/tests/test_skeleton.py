"""Skeleton frames from the stand-in host, read through the package in every preset."""

import math

import pytest

import tavelin
from conftest import wait_for_avatar


def rotate(q, v):
    """v turned by the unit quaternion q = (x, y, z, w)."""
    x, y, z, w = q
    # t = 2 (u x v); v' = v + w t + u x t
    tx, ty, tz = 2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]), 2 * (x * v[1] - y * v[0])
    return (v[0] + w * tx + (y * tz - z * ty),
            v[1] + w * ty + (z * tx - x * tz),
            v[2] + w * tz + (x * ty - y * tx))


def multiply(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def same_rotation(a, b, tolerance=1e-4):
    # q and -q are the same rotation.
    return abs(abs(sum(x * y for x, y in zip(a, b))) - 1) < tolerance


# Where the host's position (x, y, z) lands in each convention: README and RenderSystem.h.
PRESETS = {
    "default": lambda p: (p[0], p[1], p[2]),
    "unreal4": lambda p: (p[0], p[2], p[1]),
    "unity3d": lambda p: (-p[0] / 100, p[1] / 100, p[2] / 100),
}


@pytest.fixture(scope="module")
def host_pose():
    """Global positions by joint name of the still pose, in the host's own convention."""
    from conftest import Host

    host = Host(["--tcp", "127.0.0.1:0", "--still"])
    try:
        with tavelin.Application(tavelin.Settings(tcp=("127.0.0.1", host.port))) as app:
            avatar = wait_for_avatar(app)
            return {joint.name: joint.global_position for joint in avatar.joints}
    finally:
        host.stop()


@pytest.mark.parametrize("transport", ["tcp", "udp"])
@pytest.mark.parametrize("preset", sorted(PRESETS))
def test_still_pose_in_every_preset(connect, host_pose, preset, transport):
    app, _ = connect(["--still"], transport, render=preset)
    avatar = wait_for_avatar(app)
    assert avatar.name == "Performer"
    joints = avatar.joints
    assert len(joints) == 59
    convert = PRESETS[preset]
    for joint in joints:
        expected = convert(host_pose[joint.name])
        assert joint.global_position == pytest.approx(expected, abs=1e-3), joint.name
    # The hierarchy holds in the preset: a child sits where its parent's global rotation
    # carries its local offset, and its global rotation is the parent's times its local one.
    for parent in joints:
        for child in parent.children:
            offset = rotate(parent.global_rotation, child.local_position)
            expected = tuple(p + o for p, o in zip(parent.global_position, offset))
            assert child.global_position == pytest.approx(expected, abs=1e-3), child.name
            assert same_rotation(multiply(parent.global_rotation, child.local_rotation), child.global_rotation), \
                child.name


def test_still_pose_stands_as_described(connect):
    # Hips 95 cm up, turned 30 degrees to the left about the vertical.
    app, _ = connect(["--still"])
    hips = wait_for_avatar(app).joint("Hips")
    assert hips.global_position == pytest.approx((0, 95, 0), abs=1e-3)
    half = math.radians(30) / 2
    assert same_rotation(hips.global_rotation, (0, math.sin(half), 0, math.cos(half)))


def test_joints_names_and_tags_agree_with_the_tag_tables(connect):
    app, _ = connect(["--still"])
    avatar = wait_for_avatar(app)
    joints = avatar.joints
    assert avatar.root == joints[0] and joints[0].name == "Hips" and joints[0].tag == 0
    assert sorted(joint.tag for joint in joints) == list(range(59))
    for joint in joints:
        assert tavelin.joint_name(joint.tag) == joint.name
        assert avatar.joint(joint.name) == joint
        assert sorted(child.tag for child in joint.children) == sorted(tavelin.joint_child_tags(joint.tag))
        for child in joint.children:
            assert tavelin.joint_parent_tag(child.tag) == joint.tag
    assert tavelin.joint_parent_tag(0) == -1


def test_walking_avatars_are_reported_and_move(connect):
    app, _ = connect(["--avatars", "2"])
    first = wait_for_avatar(app, 1)
    assert {avatar.index for avatar in app.avatars} == {0, 1}
    assert first.name == "Performer1"
    start_frame, start = first.frame_index, first.joint("Hips").global_position
    wait_for_avatar(app, 1, lambda avatar: avatar.frame_index >= start_frame + 30)
    assert first.joint("Hips").global_position != start


def test_poll_reports_each_avatar_at_most_once(connect):
    app, _ = connect(["--avatars", "3"])
    wait_for_avatar(app, 2)
    from conftest import wait_until

    def batch_with_all():
        events = [e for e in app.poll() if isinstance(e, tavelin.AvatarUpdated)]
        return len(events) == 3 and events
    events = wait_until(batch_with_all)
    assert len({event.avatar for event in events}) == 3


def test_frames_without_displacement_carry_only_the_root_translation(connect):
    app, _ = connect(["--still", "--no-displacement"])
    avatar = wait_for_avatar(app)
    assert len(avatar.joint("Hips").local_position) == 3
    with pytest.raises(tavelin.NoTransformation) as raised:
        avatar.joint("Head").local_position
    assert raised.value.code == 11 and raised.value.name == "NoTransformation"
