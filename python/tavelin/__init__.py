"""Python access to libTavelin: live motion-capture data from a capture host.

    import tavelin
    with tavelin.Application(tavelin.Settings(udp=7001), "unity3d") as app:
        for event in app.events(timeout=5.0):  # as they arrive; ends after 5 s of silence
            if isinstance(event, tavelin.AvatarUpdated):
                positions, rotations = event.avatar.global_pose()
                print(event.avatar.name, positions[0])  # row 0: the hips

The library is found through TAVELIN_LIBRARY, then beside the installed package, then
the system's library search.
"""

from ._native import Library, library
from .errors import *  # noqa: F401,F403 - one exception class per result code
from .errors import Result, TavelinError, check, error_for
from ._log import LogLevel, forward_logs, log_level, set_log_level, stop_forwarding_logs
from ._recording import Recording
from ._api import (
    JOINT_COUNT, POSE_ROWS, Application, Avatar, AvatarUpdated, BaseEvent, BodyPart, BvhRotation,
    CalibrationProgress, Command, CommandKind, CommandReply, CoordSystem, ErrorEvent,
    EventType, FrameTiming, FrontVector, Hub, HubUpdated, Joint, Marker, Notification, NotifyKind, PWR,
    Preset, ReceiveStatistics, RecordNotify, RenderSettings, ReplyKind, RigidBody, RotatingDirection,
    SensorModule, SensorModuleUpdated, Settings, System, Tracker, TrackerUpdated,
    UnknownEvent, Unit, UpVector, joint_child_tags, joint_hierarchy, joint_name,
    joint_parent_tag,
)


def version():
    """The loaded library's version text: "major.minor.revision.build", the build
    number in eight lowercase hexadecimal digits (library().version() gives the numbers)."""
    return library().version_string()
