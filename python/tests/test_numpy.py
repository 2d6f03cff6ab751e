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
