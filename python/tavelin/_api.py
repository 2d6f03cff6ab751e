"""The object layer over the procedure tables: settings, applications, avatars, joints
and the other captured things, each a thin Python object around a 64-bit handle."""

import collections
import ctypes
import enum
import operator
import socket
import time

from ._native import Event, library
from ._native import ApplicationStatistics as ApplicationStatistics_t
from ._native import FrameTiming as FrameTiming_t
from .errors import BadArgument, NoData, Result, TavelinError, check, error_for, fitted

_f = ctypes.c_float
_i32, _u32 = ctypes.c_int32, ctypes.c_uint32


def _floats(n):
    values = [_f() for _ in range(n)]
    return values, [ctypes.byref(v) for v in values]


def _read_floats(function, n, *tail, argument=None, why=None):
    values, refs = _floats(n)
    check(function(*refs, *tail), argument, why)
    return tuple(v.value for v in values)


def _read(function, ctype, *tail, argument=None, why=None):
    value = ctype()
    check(function(ctypes.byref(value), *tail), argument, why)
    return value.value


def _read_text(function, *tail, argument=None, why=None):
    text = ctypes.c_char_p()
    check(function(ctypes.byref(text), *tail), argument, why)
    return text.value.decode("utf-8", "replace") if text.value is not None else None


def _read_list(function, *tail):
    """The two-call list pattern: a null array with a count of 0 asks for the number."""
    count = ctypes.c_uint32(0)
    check(function(None, ctypes.byref(count), *tail))
    if count.value == 0:
        return []
    array = (ctypes.c_uint64 * count.value)()
    check(function(array, ctypes.byref(count), *tail))
    return list(array[: count.value])


class Preset(enum.IntEnum):
    DEFAULT = 0
    UNREAL4 = 1
    UNITY3D = 2


class UpVector(enum.IntEnum):
    X = 1
    Y = 2
    Z = 3


class FrontVector(enum.IntEnum):
    PRIMARY = 1
    SECONDARY = 2


class CoordSystem(enum.IntEnum):
    RIGHT_HANDED = 0
    LEFT_HANDED = 1


class RotatingDirection(enum.IntEnum):
    CLOCKWISE = 0
    COUNTER_CLOCKWISE = 1


class Unit(enum.IntEnum):
    CENTIMETER = 0
    METER = 1


class BvhRotation(enum.IntEnum):
    XYZ = 0
    XZY = 1
    YXZ = 2
    YZX = 3
    ZXY = 4
    ZYX = 5


class EventType(enum.IntEnum):
    AVATAR_UPDATED = 0x100
    ERROR = 0x300
    SENSOR_MODULE_UPDATED = 0x400
    TRACKER_UPDATED = 0x500
    COMMAND_REPLY = 0x600
    NOTIFY = 0x700
    HUB_IMU = 0x1000
    HUB_RIGID_BODY = 0x1001
    HUB_PWR = 0x1002
    HUB_MARKER = 0x1003


class CommandKind(enum.IntEnum):
    START_CAPTURE = 0
    STOP_CAPTURE = 1
    ZERO_POSITION = 2
    CALIBRATE_MOTION = 3
    START_RECORDING = 4
    STOP_RECORDING = 5
    RESUME_ORIGINAL_POSTURE = 6
    CLEAR_ZERO_MOTION_DRIFT = 7
    RESUME_ORIGINAL_POSTURE_HANDS = 8


class ReplyKind(enum.IntEnum):
    RESPONSE = 0
    PROGRESS = 1
    RESULT = 2


class NotifyKind(enum.IntEnum):
    RECORD_STARTED = 0
    RECORD_STOPPED = 1
    RECORD_FINISHED = 2
    SYSTEM_UPDATED = 3


class _Handle:
    """Equality and hashing by handle, so objects made from two events compare equal."""

    __slots__ = ("handle",)

    def __init__(self, handle):
        self.handle = int(handle)

    def __eq__(self, other):
        return type(other) is type(self) and other.handle == self.handle

    def __hash__(self):
        return hash((type(self).__name__, self.handle))

    def __repr__(self):
        return "%s(0x%x)" % (type(self).__name__, self.handle)


# --- settings -------------------------------------------------------------------------


def _port(port, operation):
    """The port as an int in 0..65535: ctypes would pass 70000 on as 4464 without a word."""
    try:
        value = operator.index(port)
    except TypeError:
        raise TypeError("%s: the port must be an int, not %s" % (operation, type(port).__name__)) from None
    if not 0 <= value <= 65535:
        raise BadArgument(message="not a port number: 0 to 65535", operation=operation, argument=("port", port))
    return value


def _ipv4(address, operation):
    """The dotted IPv4 address the library takes, for a host name or an address.

    Text of digits and dots goes to the library as it is, which accepts it or not: the
    resolver would read "1.2.3" as 1.2.0.3 and "010.0.0.1" as 8.0.0.1."""
    if not isinstance(address, str):
        raise TypeError("%s: the address must be a str, not %s" % (operation, type(address).__name__))
    if address and set(address) <= set("0123456789."):
        return address
    try:
        found = socket.getaddrinfo(address, None, socket.AF_INET, socket.SOCK_STREAM)
    except (OSError, ValueError) as error:  # gaierror; UnicodeError for a label too long
        raise BadArgument(message='"%s" is not a dotted IPv4 address and does not resolve to one' % address,
                          operation=operation) from error
    return found[0][4][0]


_NOT_DOTTED = {Result.BadArgument: "not a dotted IPv4 address"}


class Settings(_Handle):
    """Transport and stream kind of an application (ITVLSettings)."""

    __slots__ = ()

    def __init__(self, udp=None, tcp=None, calc=False):
        lib = library()
        handle = ctypes.c_uint64()
        check(lib.Settings.CreateSettings(ctypes.byref(handle)))
        super().__init__(handle.value)
        if udp is not None:
            self.set_udp(udp)
        if tcp is not None:
            self.set_tcp(*tcp)
        if calc:
            self.set_calc_data()

    # The address arguments take a dotted IPv4 address or a host name ("localhost"), which
    # is resolved here, once, to its first IPv4 address: the library takes addresses only.

    def set_udp(self, port):
        """Listens for frames on this local UDP port."""
        port = _port(port, "Settings.set_udp")
        check(library().Settings.SetSettingsUDP(port, self.handle))

    def set_tcp(self, address, port):
        """Connects to the host at address:port over TCP."""
        port = _port(port, "Settings.set_tcp")
        resolved = _ipv4(address, "Settings.set_tcp")
        check(library().Settings.SetSettingsTCP(resolved.encode(), port, self.handle), ("address", address),
              _NOT_DOTTED)

    def set_udp_server(self, address, port):
        """Sends commands and messages to the host at address:port over UDP."""
        port = _port(port, "Settings.set_udp_server")
        resolved = _ipv4(address, "Settings.set_udp_server")
        check(library().Settings.SetSettingsUDPServer(resolved.encode(), port, self.handle), ("address", address),
              _NOT_DOTTED)

    def set_udp_ex(self, address, port):
        """Listens for frames on this local address and UDP port."""
        port = _port(port, "Settings.set_udp_ex")
        resolved = _ipv4(address, "Settings.set_udp_ex")
        check(library().Settings.SetSettingsUDPEx(resolved.encode(), port, self.handle), ("address", address),
              _NOT_DOTTED)

    def set_calc_data(self):
        check(library().Settings.SetSettingsCalcData(self.handle))

    def set_bvh_rotation(self, rotation):
        check(library().Settings.SetSettingsBvhRotation(fitted(rotation, _i32, "rotation"), self.handle),
              ("rotation", rotation))

    def set_bvh_data(self, data):
        check(library().Settings.SetSettingsBvhData(fitted(data, _i32, "data"), self.handle), ("data", data),
              {Result.Unsupported: "0 names no stream form at all"})

    def set_bvh_transformation(self, enabled):
        check(library().Settings.SetSettingsBvhTransformation(int(bool(enabled)), self.handle))

    def destroy(self):
        check(library().Settings.DestroySettings(self.handle))


class RenderSettings(_Handle):
    """The coordinate convention poses are read in (ITVLRenderSettings)."""

    __slots__ = ()

    def __init__(self, handle=None):
        if handle is None:
            value = ctypes.c_uint64()
            check(library().RenderSettings.CreateRenderSettings(ctypes.byref(value)))
            handle = value.value
        super().__init__(handle)

    @classmethod
    def preset(cls, kind):
        """One of the predefined conventions; kind is a Preset or its name ("unity3d")."""
        if isinstance(kind, str):
            try:
                kind = Preset[kind.upper()]
            except KeyError:
                raise BadArgument(message="not a preset: default, unreal4 or unity3d",
                                  operation="RenderSettings.preset", argument=("kind", kind)) from None
        value = ctypes.c_uint64()
        check(library().RenderSettings.GetPreDefRenderSettings(fitted(kind, _i32, "kind"), ctypes.byref(value)),
              ("kind", kind))
        return cls(value.value)

    def _pair(self, getter):
        a, b = ctypes.c_int32(), ctypes.c_int32()
        check(getter(ctypes.byref(a), ctypes.byref(b), self.handle))
        return a.value, b.value

    @property
    def up(self):
        """(axis, sign): sign > 0 the positive direction."""
        axis, sign = self._pair(library().RenderSettings.GetUpVector)
        return UpVector(axis), sign

    @up.setter
    def up(self, value):
        axis, sign = value
        axis, sign = fitted(axis, _i32, "up axis"), fitted(sign, _i32, "up sign")
        check(library().RenderSettings.SetUpVector(axis, sign, self.handle), ("up", value))

    @property
    def front(self):
        axis, sign = self._pair(library().RenderSettings.GetFrontVector)
        return FrontVector(axis), sign

    @front.setter
    def front(self, value):
        axis, sign = value
        axis, sign = fitted(axis, _i32, "front axis"), fitted(sign, _i32, "front sign")
        check(library().RenderSettings.SetFrontVector(axis, sign, self.handle), ("front", value))

    @property
    def coord_system(self):
        return CoordSystem(_read(library().RenderSettings.GetCoordSystem, ctypes.c_int32, self.handle))

    @coord_system.setter
    def coord_system(self, value):
        check(library().RenderSettings.SetCoordSystem(fitted(value, _i32, "coord_system"), self.handle),
              ("coord_system", value))

    @property
    def rotating_direction(self):
        return RotatingDirection(_read(library().RenderSettings.GetRotatingDirection, ctypes.c_int32, self.handle))

    @rotating_direction.setter
    def rotating_direction(self, value):
        value = fitted(value, _i32, "rotating_direction")
        check(library().RenderSettings.SetRotatingDirection(value, self.handle), ("rotating_direction", value))

    @property
    def unit(self):
        return Unit(_read(library().RenderSettings.GetUnit, ctypes.c_int32, self.handle))

    @unit.setter
    def unit(self, value):
        check(library().RenderSettings.SetUnit(fitted(value, _i32, "unit"), self.handle), ("unit", value))

    def destroy(self):
        check(library().RenderSettings.DestroyRenderSettings(self.handle))


# --- skeleton -------------------------------------------------------------------------

JOINT_COUNT = 59  # joints of the standard skeleton (tags 0..58; 59 is the legacy Spine3)


_NOT_A_TAG = {Result.BadArgument: "not a joint tag: 0 to 59"}


def _tag(tag):
    return fitted(tag, _i32, "tag", _NOT_A_TAG[Result.BadArgument])


def joint_name(tag):
    """The joint name of a tag (0..59), no avatar needed."""
    return _read_text(library().Joint.GetJointNameByTag, _tag(tag), argument=("tag", tag), why=_NOT_A_TAG)


def joint_parent_tag(tag):
    return _read(library().Joint.GetJointParentJointTag, ctypes.c_int32, _tag(tag), argument=("tag", tag),
                 why=_NOT_A_TAG)


def joint_child_tags(tag):
    lib = library()
    count = ctypes.c_uint32(0)
    tag = _tag(tag)
    check(lib.Joint.GetJointChildJointTag(None, ctypes.byref(count), tag), ("tag", tag), _NOT_A_TAG)
    if count.value == 0:
        return []
    array = (ctypes.c_int32 * count.value)()
    check(lib.Joint.GetJointChildJointTag(array, ctypes.byref(count), tag))
    return list(array[: count.value])


def joint_hierarchy():
    """The skeleton as hierarchy text."""
    return _read_text(library().Avatar.GetAvatarJointHierarchy)


class Joint(_Handle):
    __slots__ = ()

    @property
    def name(self):
        return _read_text(library().Joint.GetJointName, self.handle)

    @property
    def tag(self):
        return _read(library().Joint.GetJointTag, ctypes.c_int32, self.handle)

    @property
    def local_rotation(self):
        """(x, y, z, w) relative to the parent, in the application's convention."""
        return _read_floats(library().Joint.GetJointLocalRotation, 4, self.handle)

    @property
    def local_euler(self):
        """The three streamed Euler angles in degrees, in stream channel order."""
        return _read_floats(library().Joint.GetJointLocalRotationByEuler, 3, self.handle)

    @property
    def local_position(self):
        """Raises NoTransformation when the frame carries no translation for the joint."""
        return _read_floats(library().Joint.GetJointLocalPosition, 3, self.handle)

    @property
    def default_local_position(self):
        return _read_floats(library().Joint.GetJointDefaultLocalPosition, 3, self.handle)

    @property
    def global_rotation(self):
        return _read_floats(library().Joint.GetJointGlobalRotation, 4, self.handle)

    @property
    def global_position(self):
        return _read_floats(library().Joint.GetJointGlobalPosition, 3, self.handle)

    @property
    def children(self):
        return [Joint(h) for h in _read_list(library().Joint.GetJointChild, self.handle)]

    @property
    def grounded(self):
        return _read(library().Joint.GetJointGroundingState, ctypes.c_int32, self.handle) == 0

    @property
    def body_part(self):
        return BodyPart(_read(library().Joint.GetJointBodyPart, ctypes.c_uint64, self.handle))

    @property
    def sensor_module(self):
        return SensorModule(_read(library().Joint.GetJointSensorModule, ctypes.c_uint64, self.handle))


class Avatar(_Handle):
    __slots__ = ()

    @property
    def index(self):
        return _read(library().Avatar.GetAvatarIndex, ctypes.c_uint32, self.handle)

    @property
    def name(self):
        return _read_text(library().Avatar.GetAvatarName, self.handle)

    @property
    def frame_index(self):
        return _read(library().Avatar.GetAvatarPostureIndex, ctypes.c_uint32, self.handle)

    @property
    def time_code(self):
        """(hour, minute, second, frame, rate)."""
        values = [ctypes.c_uint32() for _ in range(5)]
        check(library().Avatar.GetAvatarPostureTimeCode(*[ctypes.byref(v) for v in values], self.handle))
        return tuple(v.value for v in values)

    @property
    def root(self):
        return Joint(_read(library().Avatar.GetAvatarRootJoint, ctypes.c_uint64, self.handle))

    @property
    def joints(self):
        """Every joint, depth first from the root."""
        return [Joint(h) for h in _read_list(library().Avatar.GetAvatarJoints, self.handle)]

    def joint(self, name):
        """The joint of that exact name; NoSuchJoint when the avatar has none."""
        joint = ctypes.c_uint64()
        check(library().Avatar.GetAvatarJointByName(name.encode(), ctypes.byref(joint), self.handle), ("name", name))
        return Joint(joint.value)

    def joints_by_tag(self):
        """{tag: Joint} for every joint of the avatar."""
        return {joint.tag: joint for joint in self.joints}

    @property
    def rigid_bodies(self):
        return [RigidBody(h) for h in _read_list(library().Avatar.GetAvatarRigidBodies, self.handle)]

    def _pose(self, which, out, count):
        global _last_out
        if out is None:
            import numpy

            positions = numpy.empty((POSE_ROWS, 3), dtype=numpy.float32)
            rotations = numpy.empty((POSE_ROWS, 4), dtype=numpy.float32)
            addresses = positions.ctypes.data, rotations.ctypes.data
        else:
            positions, rotations = out
            last = _last_out
            # The arrays of the last call again (the usual case, one pair per frame loop):
            # checked then, and holding them keeps their storage where it was.
            if last is not None and last[0] is positions and last[1] is rotations:
                addresses = last[2]
            else:
                _check_pose_array(positions, 3, "positions")
                _check_pose_array(rotations, 4, "rotations")
                addresses = positions.ctypes.data, rotations.ctypes.data
                _last_out = (positions, rotations, addresses)
        rows = ctypes.c_uint32(POSE_ROWS)
        check(_pose_reader(which)(addresses[0], addresses[1], rows, self.handle))
        if out is not None:
            return positions, rotations
        return positions[:count], rotations[:count]

    def global_pose(self, out=None, count=JOINT_COUNT):
        """The whole skeleton, in one call into the library, as numpy float32 arrays
        indexed by joint tag: positions (x y z) and quaternions (x y z w) in the
        application's convention, each row bit for bit what the joint's own read gives.
        Rows of joints the avatar lacks, and positions the frame does not carry, are NaN.

        out: (positions, rotations), C-contiguous float32 arrays of shapes (60, 3) and
        (60, 4) (POSE_ROWS), filled in place and returned: no allocation per frame.
        Otherwise new arrays of the first `count` rows (59: the standard skeleton)."""
        return self._pose(0, out, count)

    def local_pose(self, out=None, count=JOINT_COUNT):
        """As global_pose, relative to each joint's parent."""
        return self._pose(1, out, count)

    @property
    def frame_timing(self):
        """FrameTiming of the frame the last poll applied: its own index, its arrival on
        the monotonic clock (time.monotonic_ns() counts on the same clock), the frames of
        this avatar replaced unread since it was made, and its event's timestamp."""
        record = FrameTiming_t()
        record.size = ctypes.sizeof(record)
        check(library().AvatarPose.GetAvatarFrameTiming(ctypes.byref(record), self.handle))
        return FrameTiming(record.frameIndex, record.arrivalNs, record.replacedUnread, record.timestamp)


_WAIT_SLICE = 0.25  # seconds of one native wait: how soon Python's signal handlers run

POSE_ROWS = 60  # rows of a whole pose: one per joint tag, 0..59

FrameTiming = collections.namedtuple("FrameTiming", "frame_index arrival_ns replaced_unread timestamp")

# The counts of TVLApplicationStatistics_t, in its order.
ReceiveStatistics = collections.namedtuple(
    "ReceiveStatistics",
    "bytes_received skeleton_frames calc_frames tracker_frames hub_frames json_messages bytes_skipped "
    "source_limit_drops malformed_messages")

_pose_readers = {}
_last_out = None  # (positions, rotations, their addresses) of the last global_pose/local_pose(out=...)


def _pose_reader(which):
    """The library's global (0) or local (1) pose read, called with the arrays' addresses
    as plain integers: ctypes then converts nothing but the count."""
    reader = _pose_readers.get(which)
    if reader is None:
        table = library().AvatarPose
        slot = table.GetAvatarGlobalPose if which == 0 else table.GetAvatarLocalPose
        kind = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                                ctypes.POINTER(ctypes.c_uint32), ctypes.c_uint64)
        reader = _pose_readers[which] = kind(ctypes.cast(slot, ctypes.c_void_p).value)
    return reader


def _check_pose_array(array, width, name):
    import numpy

    if (not isinstance(array, numpy.ndarray) or array.dtype != numpy.float32 or array.shape != (POSE_ROWS, width)
            or not array.flags.c_contiguous or not array.flags.writeable):
        raise ValueError("%s must be a writable C-contiguous float32 array of shape (%d, %d)"
                         % (name, POSE_ROWS, width))


# --- raw sensors, props, trackers, hub --------------------------------------------------


class BodyPart(_Handle):
    __slots__ = ()

    @property
    def position(self):
        return _read_floats(library().BodyPart.GetJointPosition, 3, self.handle)

    @property
    def displacement_speed(self):
        return _read_floats(library().BodyPart.GetJointDisplacementSpeed, 3, self.handle)

    @property
    def posture(self):
        return _read_floats(library().BodyPart.GetBodyPartPosture, 4, self.handle)


class SensorModule(_Handle):
    """One inertial sensor's raw values (from calc frames, or a hub's IMU items)."""

    __slots__ = ()

    @property
    def posture(self):
        return _read_floats(library().SensorModule.GetSensorModulePosture, 4, self.handle)

    @property
    def angular_velocity(self):
        return _read_floats(library().SensorModule.GetSensorModuleAngularVelocity, 3, self.handle)

    @property
    def acceleration(self):
        return _read_floats(library().SensorModule.GetSensorModuleAcceleratedVelocity, 3, self.handle)

    @property
    def id(self):
        return _read(library().SensorModule.GetSensorModuleId, ctypes.c_uint32, self.handle)

    @property
    def compass(self):
        return _read_floats(library().SensorModule.GetSensorModuleCompassValue, 3, self.handle)

    @property
    def temperature(self):
        return _read_floats(library().SensorModule.GetSensorModuleTemperature, 1, self.handle)[0]


class RigidBody(_Handle):
    __slots__ = ()

    @property
    def rotation(self):
        return _read_floats(library().RigidBody.GetRigidBodyRotation, 4, self.handle)

    @property
    def position(self):
        return _read_floats(library().RigidBody.GetRigidBodyPosition, 3, self.handle)

    @property
    def status(self):
        return _read(library().RigidBody.GetRigidBodyStatus, ctypes.c_int32, self.handle)

    @property
    def id(self):
        return _read(library().RigidBody.GetRigidBodyId, ctypes.c_int32, self.handle)

    @property
    def joint_tag(self):
        return _read(library().RigidBody.GetRigidBodyJointTag, ctypes.c_int32, self.handle)

    @property
    def axis_angle(self):
        return _read_floats(library().RigidBody.GetRigidBodyAxisAngle, 4, self.handle)


_NO_DEVICE = {Result.NoData: "no device of that name in the latest data, or no data yet"}


class Tracker(_Handle):
    """The host's tracked devices, by name."""

    __slots__ = ()

    @property
    def device_names(self):
        lib = library()
        count = _read(lib.Tracker.GetDeviceCount, ctypes.c_int32, self.handle)
        names = []
        for index in range(count):
            text = ctypes.c_char_p()
            check(lib.Tracker.GetDeviceName(index, ctypes.byref(text), self.handle))
            names.append(text.value.decode())
        return names

    def _of_device(self, function, n, device):
        return _read_floats(function, n, device.encode(), self.handle, argument=("device", device), why=_NO_DEVICE)

    def position(self, device):
        return self._of_device(library().Tracker.GetTrackerPosition, 3, device)

    def rotation(self, device):
        return self._of_device(library().Tracker.GetTrackerRotation, 4, device)

    def euler(self, device):
        return self._of_device(library().Tracker.GetTrackerEulerAng, 3, device)

    def send(self, data):
        """Sends bytes to the host as they are."""
        buffer = (ctypes.c_uint8 * len(data)).from_buffer_copy(bytes(data))
        check(library().Tracker.SendMessageData(buffer, len(data), self.handle))


class Marker(_Handle):
    __slots__ = ()

    @property
    def id(self):
        return self.handle & 0xFFFFFFFF

    @property
    def position(self):
        return _read_floats(library().Marker.GetMarkerPosition, 3, self.handle)


class PWR(_Handle):
    """A tracked PWR device of the hub."""

    __slots__ = ()

    @property
    def id(self):
        return _read(library().PWR.GetPWRId, ctypes.c_uint32, self.handle)

    @property
    def status(self):
        return _read(library().PWR.GetPWRStatus, ctypes.c_int32, self.handle)

    @property
    def position(self):
        return _read_floats(library().PWR.GetPWRPosition, 3, self.handle)

    @property
    def rotation(self):
        return _read_floats(library().PWR.GetPWRQuaternion, 4, self.handle)


def _hub_list(function):
    count = ctypes.c_uint32(0)
    check(function(None, ctypes.byref(count)))
    if count.value == 0:
        return []
    array = (ctypes.c_uint64 * count.value)()
    check(function(array, ctypes.byref(count)))
    return list(array)


class Hub:
    """The process's one tracking hub: the newest items of each kind, unconverted."""

    @staticmethod
    def sensor_modules():
        return [SensorModule(h) for h in _hub_list(library().OndraHub.GetSensorModuleList)]

    @staticmethod
    def markers():
        return [Marker(h) for h in _hub_list(library().OndraHub.GetMarkerList)]

    @staticmethod
    def rigid_bodies():
        return [RigidBody(h) for h in _hub_list(library().OndraHub.GetRigidBodyList)]

    @staticmethod
    def pwr_devices():
        return [PWR(h) for h in _hub_list(library().OndraHub.GetPWRList)]

    @staticmethod
    def timestamps():
        """{kind: hub timestamp of the newest data}, 0 for kinds not seen yet."""
        lib = library().OndraHub
        return {
            "imu": _read(lib.GetSensorModuleTimestamp, ctypes.c_uint64),
            "markers": _read(lib.GetMarkerTimestamp, ctypes.c_uint64),
            "rigid_bodies": _read(lib.GetRigidBodyTimestamp, ctypes.c_uint64),
            "pwr": _read(lib.GetPWRTimestamp, ctypes.c_uint64),
        }


# --- commands and notifications ---------------------------------------------------------


class CalibrationProgress(_Handle):
    """The poses of a running motion calibration."""

    __slots__ = ()

    def _current(self, function):
        value, length = ctypes.c_uint32(), ctypes.c_uint32(0)
        code = function(ctypes.byref(value), None, ctypes.byref(length), self.handle)
        if code not in (Result.None_, Result.BadArgument):
            check(code)
        name = ctypes.create_string_buffer(length.value + 1)
        length = ctypes.c_uint32(len(name))
        check(function(ctypes.byref(value), name, ctypes.byref(length), self.handle))
        return name.raw[: length.value].split(b"\0", 1)[0].decode(), value.value

    @property
    def poses(self):
        lib = library().CalibrateMotionProgress
        count = _read(lib.GetCalibrateMotionProgressCountOfSupportPoses, ctypes.c_uint32, self.handle)
        names = []
        for index in range(count):
            buffer = ctypes.create_string_buffer(256)
            length = ctypes.c_uint32(len(buffer))
            check(lib.GetCalibrateMotionProgressNameOfSupportPose(buffer, ctypes.byref(length), index, self.handle))
            names.append(buffer.raw[: length.value].split(b"\0", 1)[0].decode())
        return names

    def _of_pose(self, function, pose):
        return _read(function, ctypes.c_uint32, pose.encode(), self.handle, argument=("pose", pose))

    def step(self, pose):
        table = library().CalibrateMotionProgress
        return self._of_pose(table.GetCalibrateMotionProgressStepOfPose, pose)

    def countdown(self, pose):
        table = library().CalibrateMotionProgress
        return self._of_pose(table.GetCalibrateMotionProgressCountdownOfPose, pose)

    def progress(self, pose):
        table = library().CalibrateMotionProgress
        return self._of_pose(table.GetCalibrateMotionProgressProgressOfPose, pose)

    @property
    def current(self):
        """(pose name, step, countdown, progress) of the pose the host last reported on;
        values the host has not reported yet are None. NoData before any report."""
        lib = library().CalibrateMotionProgress
        name, values = None, []
        for function in (lib.GetCalibrateMotionProgressStepOfCurrentPose,
                         lib.GetCalibrateMotionProgressCountdownOfCurrentPose,
                         lib.GetCalibrateMotionProgressProgressOfCurrentPose):
            try:
                pose, value = self._current(function)
            except NoData:
                values.append(None)
                continue
            name = pose
            values.append(value)
        if name is None:
            raise NoData(message="no pose reported yet", operation="CalibrationProgress.current")
        return (name, *values)


class Command(_Handle):
    """A command for the host. Queue it with Application.send; its replies arrive as
    CommandReply events whose ``command`` is this object."""

    __slots__ = ()

    def __init__(self, kind, take_name=None, avatar_name=None, flags=None):
        value = ctypes.c_uint64()
        check(library().Command.CreateCommand(fitted(kind, _u32, "kind"), ctypes.byref(value)), ("kind", kind))
        super().__init__(value.value)
        if flags is not None:
            check(library().Command.SetCommandExtraFlags(fitted(flags, _u32, "flags"), self.handle), ("flags", flags))
        if take_name is not None:
            self.set_text(0, take_name)
        if avatar_name is not None:
            self.set_text(1, avatar_name)

    @classmethod
    def _wrap(cls, handle):
        command = cls.__new__(cls)
        _Handle.__init__(command, handle)
        return command

    def set_value(self, index, value):
        index, value = fitted(index, _u32, "index"), fitted(value, ctypes.c_int64, "value")
        check(library().Command.SetCommandExtraLong(index, value, self.handle), ("index", index))

    def set_text(self, index, text):
        """A text parameter: the library copies the zero-terminated text it is given."""
        buffer = ctypes.create_string_buffer(text.encode())
        index = fitted(index, _u32, "index")
        check(library().Command.SetCommandExtraLong(index, ctypes.addressof(buffer), self.handle), ("index", index))

    @property
    def kind(self):
        return CommandKind(_read(library().Command.GetCommandTag, ctypes.c_uint32, self.handle))

    @property
    def result_code(self):
        return _read(library().Command.GetCommandResultCode, ctypes.c_uint32, self.handle)

    @property
    def result_message(self):
        return _read_text(library().Command.GetCommandResultMessage, self.handle)

    @property
    def progress(self):
        out = ctypes.c_uint64()
        check(library().Command.GetCommandProgress(0, ctypes.addressof(out), self.handle))
        return CalibrationProgress(out.value)

    def destroy(self):
        check(library().Command.DestroyCommand(self.handle))


class RecordNotify(_Handle):
    """A recording started, stopped or finished. Its texts are read at once, while the
    event's handle is still valid (until the application's next poll)."""

    __slots__ = ("take_name", "take_path", "save_dir", "file_suffix")

    def __init__(self, handle):
        super().__init__(handle)
        lib = library().RecordNotify
        for attribute, function in (("take_name", lib.RecordNotifyGetTakeName),
                                    ("take_path", lib.RecordNotifyGetTakePath),
                                    ("save_dir", lib.RecordNotifyGetTakeSaveDir),
                                    ("file_suffix", lib.RecordNotifyGetTakeFileSuffix)):
            try:
                setattr(self, attribute, _read_text(function, handle))
            except NoData:
                setattr(self, attribute, None)


class System(_Handle):
    """The host's master device, as its newest notification describes it."""

    __slots__ = ()

    @property
    def serial_number(self):
        return _read_text(library().System.GetMasterSerialNumber, self.handle)

    @property
    def version(self):
        return _read_text(library().System.GetMasterVersion, self.handle)


# --- events -------------------------------------------------------------------------------


class BaseEvent:
    __slots__ = ("type", "timestamp")

    def __init__(self, raw):
        try:
            self.type = EventType(raw.eventType)
        except ValueError:
            self.type = raw.eventType
        self.timestamp = raw.timestamp

    def __repr__(self):
        fields = ", ".join("%s=%r" % (k, getattr(self, k)) for k in self.__slots__)
        return "%s(%s)" % (type(self).__name__, fields)


class AvatarUpdated(BaseEvent):
    __slots__ = ("avatar",)

    def __init__(self, raw, application):
        super().__init__(raw)
        self.avatar = Avatar(raw.eventData.u64[0])


class ErrorEvent(BaseEvent):
    """A failure reported by the network thread. ``error`` is the exception it stands
    for; ``command`` is set when a command's request could not be sent."""

    __slots__ = ("error", "command")

    def __init__(self, raw, application):
        super().__init__(raw)
        self.error = error_for(ctypes.c_int32(raw.eventData.u32[0]).value, operation="network thread")
        handle = raw.eventData.u64[1]
        self.command = application._commands.get(handle) if handle else None


class SensorModuleUpdated(BaseEvent):
    __slots__ = ("sensor_module",)

    def __init__(self, raw, application):
        super().__init__(raw)
        self.sensor_module = SensorModule(raw.eventData.u64[0])


class TrackerUpdated(BaseEvent):
    __slots__ = ("tracker",)

    def __init__(self, raw, application):
        super().__init__(raw)
        self.tracker = Tracker(raw.eventData.u64[0])


class CommandReply(BaseEvent):
    __slots__ = ("command", "kind")

    def __init__(self, raw, application):
        super().__init__(raw)
        handle = raw.eventData.u64[0]
        self.command = application._commands.get(handle) or Command._wrap(handle)
        self.kind = ReplyKind(raw.eventData.u32[2])


class Notification(BaseEvent):
    """A host notification: ``record`` (RecordNotify) for kinds 0-2, ``system`` for 3."""

    __slots__ = ("kind", "record", "system")

    def __init__(self, raw, application):
        super().__init__(raw)
        self.kind = NotifyKind(raw.eventData.u32[0])
        handle = raw.eventData.u64[1]
        self.record = RecordNotify(handle) if self.kind != NotifyKind.SYSTEM_UPDATED else None
        self.system = System(handle) if self.kind == NotifyKind.SYSTEM_UPDATED else None


class HubUpdated(BaseEvent):
    """New hub items of one kind; read them through Hub."""

    __slots__ = ("batch",)

    def __init__(self, raw, application):
        super().__init__(raw)
        self.batch = raw.eventData.u64[0]


class UnknownEvent(BaseEvent):
    __slots__ = ("data",)

    def __init__(self, raw, application):
        super().__init__(raw)
        self.data = bytes(raw.eventData.bytes)


_EVENT_CLASSES = {
    EventType.AVATAR_UPDATED: AvatarUpdated,
    EventType.ERROR: ErrorEvent,
    EventType.SENSOR_MODULE_UPDATED: SensorModuleUpdated,
    EventType.TRACKER_UPDATED: TrackerUpdated,
    EventType.COMMAND_REPLY: CommandReply,
    EventType.NOTIFY: Notification,
    EventType.HUB_IMU: HubUpdated,
    EventType.HUB_RIGID_BODY: HubUpdated,
    EventType.HUB_PWR: HubUpdated,
    EventType.HUB_MARKER: HubUpdated,
}


# --- application ----------------------------------------------------------------------------


_GONE_WHY = {
    Result.ObjectExpired: "the application, or the object passed, was destroyed",
    Result.UnknownHandle: "the application, or the object passed, was never issued",
}
_SETTINGS_WHY = {
    **_GONE_WHY,
    Result.BadArgument: "incomplete: a port of 0, no TCP host address, or no stream form",
}
_OPEN_WHY = {
    Result.Unsupported: "no settings, no transport chosen with set_udp or set_tcp, or no usable stream form",
}


class Application(_Handle):
    """One connection to a capture host. As a context manager it opens on entry and is
    destroyed on exit (its network thread ends):

        with tavelin.Application(tavelin.Settings(udp=7001)) as app:
            for event in app.poll(): ...
    """

    __slots__ = ("settings", "render_settings", "_commands", "_events", "_alive", "_is_open", "_interrupted")

    def __init__(self, settings=None, render_settings=None):
        value = ctypes.c_uint64()
        check(library().Application.CreateApplication(ctypes.byref(value)))
        super().__init__(value.value)
        self._alive = True
        self._is_open = False
        self._interrupted = False
        self.settings = None
        self.render_settings = None
        self._commands = {}
        self._events = (Event * 16)()
        try:
            if settings is not None:
                self.set_settings(settings)
            if render_settings is not None:
                self.set_render_settings(render_settings)
        except BaseException:
            self.destroy()
            raise

    def set_settings(self, settings):
        self.settings = settings
        check(library().Application.SetApplicationSettings(settings.handle, self.handle), ("settings", settings),
              _SETTINGS_WHY)

    def set_render_settings(self, render_settings):
        if isinstance(render_settings, (str, Preset)):
            render_settings = RenderSettings.preset(render_settings)
        self.render_settings = render_settings
        check(library().Application.SetApplicationRenderSettings(render_settings.handle, self.handle),
              ("render_settings", render_settings), _GONE_WHY)

    def open(self):
        check(library().Application.OpenApplication(self.handle), why=_OPEN_WHY)
        self._is_open = True
        return self

    def close(self):
        self._is_open = False
        check(library().Application.CloseApplication(self.handle))

    def destroy(self):
        """Closes the connection and drops the application; a second call does nothing."""
        if self._alive:
            self._alive = False
            self._is_open = False
            self._commands.clear()
            check(library().Application.DestroyApplication(self.handle))

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.destroy()
        return False

    def _poll_batches(self):
        """Native polls until no event is left; yields each batch as a list of events.
        A batch is handed out before the next native poll because some event handles
        (recording notifications) are valid only until then."""
        lib = library().Application
        while True:
            count = ctypes.c_uint32(0)
            check(lib.PollApplicationNextEvent(None, ctypes.byref(count), self.handle))
            if count.value > len(self._events):
                self._events = (Event * count.value)()
            # The library leaves payload bytes an event does not use as they were: clear
            # them so that no value of an earlier poll reads as, say, a command handle.
            ctypes.memset(self._events, 0, ctypes.sizeof(self._events))
            count = ctypes.c_uint32(len(self._events))
            code = lib.PollApplicationNextEvent(self._events, ctypes.byref(count), self.handle)
            if code not in (Result.None_, Result.MoreEvents):
                check(code)
            yield [self._events[i] for i in range(count.value)]
            if code == Result.None_:
                return

    def poll(self, timeout=None):
        """Applies the newest frames and yields one typed event per updated source. With
        a timeout (seconds), first waits up to that long for something to arrive (see
        wait()). The native poll runs as the iteration starts; iterate to the end, since
        events taken from the library but not yet yielded are dropped with an abandoned
        iteration."""
        if timeout is not None:
            self.wait(timeout)
        for batch in self._poll_batches():
            events = [_EVENT_CLASSES.get(raw.eventType, UnknownEvent)(raw, self) for raw in batch]
            yield from events

    def wait(self, timeout=None):
        """Sleeps until the application has something for the next poll, `timeout`
        seconds pass (None: no limit), the application is closed, or interrupt_wait() is
        called; returns whether something is pending. The network thread wakes it as soon
        as a frame or message is stored; nothing spins meanwhile. Returns at once when the
        application is not open."""
        lib = library().ApplicationWait
        pending = ctypes.c_bool(False)
        self._interrupted = False
        deadline = None if timeout is None else time.monotonic() + max(0.0, timeout)
        while True:
            # In slices, so that Ctrl-C and signal handlers run within a fraction of a second.
            left = _WAIT_SLICE if deadline is None else min(_WAIT_SLICE, max(0.0, deadline - time.monotonic()))
            check(lib.WaitApplicationEvent(ctypes.byref(pending), int(left * 1000), self.handle))
            if pending.value or not self._waits_on(deadline):
                return pending.value

    def _waits_on(self, deadline):
        """Whether a wait that came back empty should go on: the deadline is ahead, the
        application is open and no interruption came meanwhile."""
        if self._interrupted:
            self._interrupted = False
            return False
        return self._is_open and (deadline is None or time.monotonic() < deadline)

    def interrupt_wait(self):
        """Ends the waits on this application under way now, from any thread."""
        self._interrupted = True
        check(library().ApplicationWait.InterruptApplicationWait(self.handle))

    def events(self, timeout=None):
        """Yields events as they arrive, waiting between polls instead of sleeping; ends
        when `timeout` seconds pass without an event (None: never, until the application
        is closed or interrupt_wait() is called)."""
        while self._is_open:
            if not self.wait(timeout):
                return
            yield from self.poll()

    def wait_for(self, predicate, timeout=5.0, interval=None):
        """Polls until predicate(event) holds for an event, and returns that event;
        TimeoutError after `timeout` seconds. Waits for the library between polls
        (`interval` is kept for older callers and no longer used)."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self.poll():
                if predicate(event):
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no matching event within %.1f s" % timeout)
            if not self._is_open:
                time.sleep(min(left, 0.005))  # nothing can arrive; keep the old cadence
            else:
                self.wait(left)

    def open_feed(self):
        """Opens without a socket, for feed(): a recording replayed with no host and no
        network, processed exactly as received bytes."""
        check(library().ApplicationFeed.OpenApplicationFeed(self.handle), why=_OPEN_WHY)
        self._is_open = True
        return self

    def feed(self, data, arrival_ns=0):
        """Hands the library one received UDP datagram or TCP chunk (bytes-like), which
        arrived at `arrival_ns` on the monotonic clock (0: now)."""
        data = bytes(data)
        buffer = (ctypes.c_uint8 * len(data)).from_buffer_copy(data) if data else (ctypes.c_uint8 * 1)()
        check(library().ApplicationFeed.FeedApplicationBytes(buffer, len(data), arrival_ns, self.handle),
              why={Result.Unsupported: "the application is not open for feeding: call open_feed first"})

    @property
    def statistics(self):
        """ReceiveStatistics: what the application counted since it was last opened
        (bytes received and skipped, frames of each kind, JSON messages, frames over the
        avatar limit, malformed messages). Readable while the stream runs."""
        record = ApplicationStatistics_t()
        record.size = ctypes.sizeof(record)
        check(library().ApplicationStatistics.GetApplicationStatistics(ctypes.byref(record), self.handle))
        return ReceiveStatistics(*(getattr(record, name) for name, _ in record._fields_[2:]))

    def send(self, command):
        """Queues a command on the host; NoDestination when the application is not open."""
        check(library().Application.QueuedServerCommand(command.handle, self.handle), ("command", command),
              _GONE_WHY)
        self._commands[command.handle] = command
        return command

    @property
    def avatars(self):
        return [Avatar(h) for h in _read_list(library().Application.GetApplicationAvatars, self.handle)]

    @property
    def trackers(self):
        return [Tracker(h) for h in _read_list(library().Application.GetApplicationTrackers, self.handle)]

    @property
    def sensor_modules(self):
        return [SensorModule(h) for h in _read_list(library().Application.GetApplicationSensorModules, self.handle)]
