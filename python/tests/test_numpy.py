"""The whole skeleton as numpy arrays, checked against joint-by-joint reads."""

import pytest

import tavelin
from conftest import wait_for_avatar

numpy = pytest.importorskip("numpy")


@pytest.mark.parametrize("preset", ["default", "unreal4", "unity3d"])
@pytest.mark.parametrize("arguments", [["--still"], ["--still", "--no-displacement"], ["--avatars", "1"]])
def test_pose_arrays_match_scalar_reads(connect, preset, arguments):
    app, _ = connect(arguments, render=preset)
    avatar = wait_for_avatar(app)
    global_positions, global_rotations = avatar.global_pose()
    local_positions, local_rotations = avatar.local_pose()
    # Read between two polls, the arrays and the scalars see the same frame.
    assert global_positions.shape == local_positions.shape == (59, 3)
    assert global_rotations.shape == local_rotations.shape == (59, 4)
    assert global_positions.dtype == numpy.float32
    for joint in avatar.joints:
        tag = joint.tag
        assert tuple(global_rotations[tag]) == joint.global_rotation
        assert tuple(local_rotations[tag]) == joint.local_rotation
        for array, read in ((global_positions, "global_position"), (local_positions, "local_position")):
            try:
                expected = getattr(joint, read)
            except tavelin.NoTransformation:
                # A position the frame does not carry is NaN, never a stale or zero row.
                assert numpy.isnan(array[tag]).all(), (read, joint.name)
            else:
                assert tuple(array[tag]) == expected, (read, joint.name)
    displaced = "--no-displacement" not in arguments
    assert numpy.isnan(global_positions).any() != displaced
    assert not numpy.isnan(global_positions[0]).any()  # the root always has its translation
    numpy.testing.assert_allclose(numpy.linalg.norm(global_rotations, axis=1), 1, atol=1e-4)


def test_pose_into_callers_arrays(connect):
    app, _ = connect(["--still"], render="unity3d")
    avatar = wait_for_avatar(app)
    positions = numpy.zeros((tavelin.POSE_ROWS, 3), dtype=numpy.float32)
    rotations = numpy.zeros((tavelin.POSE_ROWS, 4), dtype=numpy.float32)
    returned = avatar.global_pose(out=(positions, rotations))
    assert returned[0] is positions and returned[1] is rotations
    fresh_positions, fresh_rotations = avatar.global_pose(count=tavelin.POSE_ROWS)
    numpy.testing.assert_array_equal(positions, fresh_positions)
    numpy.testing.assert_array_equal(rotations, fresh_rotations)
    # Tag 59 (Spine3) belongs to the legacy skeleton only: its row is NaN, not zero.
    assert numpy.isnan(positions[59]).all() and numpy.isnan(rotations[59]).all()
    assert not numpy.isnan(positions[:59]).any()

    avatar.local_pose(out=(positions, rotations))
    numpy.testing.assert_array_equal(rotations[:59], avatar.local_pose()[1])

    for bad in (numpy.zeros((59, 3), dtype=numpy.float32), numpy.zeros((60, 3), dtype=numpy.float64),
                numpy.zeros((3, 60), dtype=numpy.float32).T, [[0.0] * 3] * 60):
        with pytest.raises(ValueError):
            avatar.global_pose(out=(bad, rotations))
    read_only = numpy.zeros((tavelin.POSE_ROWS, 4), dtype=numpy.float32)
    read_only.flags.writeable = False
    with pytest.raises(ValueError):
        avatar.global_pose(out=(positions, read_only))


def test_frame_timing_of_the_applied_frame(connect):
    import time

    started = time.monotonic_ns()
    app, _ = connect(["--still"])
    avatar = wait_for_avatar(app)
    timing = avatar.frame_timing
    assert started <= timing.arrival_ns <= time.monotonic_ns()
    assert timing.frame_index == avatar.frame_index
    assert timing.replaced_unread >= 0
    assert timing.timestamp > 0
