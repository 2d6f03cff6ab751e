"""Loading libTavelin.so and describing its procedure tables to ctypes.

Each table is a C struct of function pointers in the slot order of the C++ interface
of the same name (include/Tavelin/ITVL*.h), which the C procedure tables follow too.
ctypes reads the struct by position, so the lists below must follow that order, those
names and those argument types exactly; tests/api/check_interface_lists.py compares
them slot by slot.
"""

import ctypes
import ctypes.util
import os

from .errors import check

c_u8p = ctypes.POINTER(ctypes.c_uint8)
u64 = ctypes.c_uint64
u32 = ctypes.c_uint32
i32 = ctypes.c_int32
i64 = ctypes.c_int64
f = ctypes.c_float
P = ctypes.POINTER
s = ctypes.c_char_p
ps = P(ctypes.c_char_p)
pf = P(f)


class Event(ctypes.Structure):
    """TVLEvent_t: 64 bytes, payload at offset 16."""

    class _Data(ctypes.Union):
        _fields_ = [("bytes", ctypes.c_uint8 * 48), ("u32", ctypes.c_uint32 * 12), ("u64", ctypes.c_uint64 * 6)]

    _fields_ = [("size", u32), ("eventType", u32), ("timestamp", ctypes.c_double), ("eventData", _Data)]


assert ctypes.sizeof(Event) == 64

EventHandler = ctypes.CFUNCTYPE(None, P(Event), ctypes.c_void_p)


class FrameTiming(ctypes.Structure):
    """TVLFrameTiming_t: 32 bytes; `size` is set to 32 before each read."""

    _fields_ = [("size", u32), ("frameIndex", u32), ("arrivalNs", u64), ("replacedUnread", u64),
                ("timestamp", ctypes.c_double)]


assert ctypes.sizeof(FrameTiming) == 32


class ApplicationStatistics(ctypes.Structure):
    """TVLApplicationStatistics_t: 80 bytes; `size` is set to 80 before each read."""

    _fields_ = [("size", u32), ("reserved", u32), ("bytesReceived", u64), ("skeletonFrames", u64),
                ("calcFrames", u64), ("trackerFrames", u64), ("hubFrames", u64), ("jsonMessages", u64),
                ("bytesSkipped", u64), ("sourceLimitDrops", u64), ("malformedMessages", u64)]


assert ctypes.sizeof(ApplicationStatistics) == 80

LogCallback = ctypes.CFUNCTYPE(None, i32, ctypes.c_char_p, ctypes.c_void_p)

# (interface name, [(slot, [argument types])]); every slot returns ETVLError (int32).
TABLES = {
    "ITVLApplication_4": [
        ("CreateApplication", [P(u64)]),
        ("DestroyApplication", [u64]),
        ("SetApplicationSettings", [u64, u64]),
        ("SetApplicationRenderSettings", [u64, u64]),
        ("OpenApplication", [u64]),
        ("EnableApplicationCacheEvents", [u64]),
        ("DisableApplicationCacheEvents", [u64]),
        ("ApplicationCacheEventsIsEnabled", [P(ctypes.c_bool), u64]),
        ("CloseApplication", [u64]),
        ("GetApplicationRigidBodies", [P(u64), P(u32), u64]),
        ("GetApplicationAvatars", [P(u64), P(u32), u64]),
        ("PollApplicationNextEvent", [P(Event), P(u32), u64]),
        ("GetApplicationSensorModules", [P(u64), P(u32), u64]),
        ("GetApplicationTrackers", [P(u64), P(u32), u64]),
        ("QueuedServerCommand", [u64, u64]),
        ("RegisterEventHandler", [EventHandler, i64, u64]),
        ("UnregisterEventHandler", [EventHandler, P(i64), u64]),
        ("GetAppplicationSystem", [P(u64), u64]),
    ],
    "ITVLAvatar_4": [
        ("GetAvatarIndex", [P(u32), u64]),
        ("GetAvatarRootJoint", [P(u64), u64]),
        ("GetAvatarJoints", [P(u64), P(u32), u64]),
        ("GetAvatarJointByName", [s, P(u64), u64]),
        ("GetAvatarName", [ps, u64]),
        ("GetAvatarRigidBodies", [P(u64), P(u32), u64]),
        ("GetAvatarJointHierarchy", [ps]),
        ("GetAvatarPostureIndex", [P(u32), u64]),
        ("GetAvatarPostureTimeCode", [P(u32), P(u32), P(u32), P(u32), P(u32), u64]),
        ("GetAvatarPostureTime", [P(u32), P(u32), P(u32), P(u32), u64]),
    ],
    "ITVLJoint_4": [
        ("GetJointName", [ps, u64]),
        ("GetJointLocalRotation", [pf, pf, pf, pf, u64]),
        ("GetJointLocalRotationByEuler", [pf, pf, pf, u64]),
        ("GetJointLocalPosition", [pf, pf, pf, u64]),
        ("GetJointDefaultLocalPosition", [pf, pf, pf, u64]),
        ("GetJointChild", [P(u64), P(u32), u64]),
        ("GetJointBodyPart", [P(u64), u64]),
        ("GetJointSensorModule", [P(u64), u64]),
        ("GetJointTag", [P(i32), u64]),
        ("GetJointNameByTag", [ps, i32]),
        ("GetJointChildJointTag", [P(i32), P(u32), i32]),
        ("GetJointParentJointTag", [P(i32), i32]),
        ("GetJointGroundingState", [P(i32), u64]),
        ("GetJointGroundablePoints", [pf, P(u32), P(u32), u64]),
        ("GetJointGlobalRotation", [pf, pf, pf, pf, u64]),
        ("GetJointGlobalPosition", [pf, pf, pf, u64]),
    ],
    "ITVLSettings_1": [
        ("CreateSettings", [P(u64)]),
        ("DestroySettings", [u64]),
        ("SetSettingsUDP", [ctypes.c_uint16, u64]),
        ("SetSettingsTCP", [s, ctypes.c_uint16, u64]),
        ("SetSettingsBvhRotation", [i32, u64]),
        ("SetSettingsBvhTransformation", [i32, u64]),
        ("SetSettingsBvhData", [i32, u64]),
        ("SetSettingsCalcData", [u64]),
        ("SetSettingsUDPServer", [s, ctypes.c_uint16, u64]),
        ("SetSettingsUDPEx", [s, ctypes.c_uint16, u64]),
    ],
    "ITVLRenderSettings_1": [
        ("CreateRenderSettings", [P(u64)]),
        ("GetPreDefRenderSettings", [i32, P(u64)]),
        ("SetUpVector", [i32, i32, u64]),
        ("GetUpVector", [P(i32), P(i32), u64]),
        ("SetFrontVector", [i32, i32, u64]),
        ("GetFrontVector", [P(i32), P(i32), u64]),
        ("SetCoordSystem", [i32, u64]),
        ("GetCoordSystem", [P(i32), u64]),
        ("SetRotatingDirection", [i32, u64]),
        ("GetRotatingDirection", [P(i32), u64]),
        ("SetUnit", [i32, u64]),
        ("GetUnit", [P(i32), u64]),
        ("DestroyRenderSettings", [u64]),
    ],
    "ITVLCommand_2": [
        ("CreateCommand", [u32, P(u64)]),
        ("SetCommandExtraFlags", [u32, u64]),
        ("SetCommandExtraLong", [u32, i64, u64]),
        ("GetCommandResultMessage", [ps, u64]),
        ("GetCommandResultCode", [P(u32), u64]),
        ("GetCommandProgress", [u32, i64, u64]),
        ("DestroyCommand", [u64]),
        ("DuplicateCommand", [P(u64), u64]),
        ("AddCommandExtraLong", [u32, i64, u64]),
        ("GetCommandExtraLong", [u32, P(i64), u64]),
        ("RemoveCommandExtraLong", [u32, u64]),
        ("GetCommandTag", [P(u32), u64]),
    ],
    "ITVLCalibrateMotionProgress_1": [
        ("GetCalibrateMotionProgressCountOfSupportPoses", [P(u32), u64]),
        ("GetCalibrateMotionProgressNameOfSupportPose", [ctypes.c_char_p, P(u32), u32, u64]),
        ("GetCalibrateMotionProgressStepOfPose", [P(u32), s, u64]),
        ("GetCalibrateMotionProgressCountdownOfPose", [P(u32), s, u64]),
        ("GetCalibrateMotionProgressProgressOfPose", [P(u32), s, u64]),
        ("GetCalibrateMotionProgressStepOfCurrentPose", [P(u32), ctypes.c_char_p, P(u32), u64]),
        ("GetCalibrateMotionProgressCountdownOfCurrentPose", [P(u32), ctypes.c_char_p, P(u32), u64]),
        ("GetCalibrateMotionProgressProgressOfCurrentPose", [P(u32), ctypes.c_char_p, P(u32), u64]),
    ],
    "ITVLRecordNotify_1": [
        ("DuplicateRecordNotify", [P(u64), u64]),
        ("RecordNotifyGetTakeName", [ps, u64]),
        ("RecordNotifyGetTakePath", [ps, u64]),
        ("RecordNotifyGetTakeSaveDir", [ps, u64]),
        ("RecordNotifyGetTakeFileSuffix", [ps, u64]),
        ("DestroyRecordNotify", [u64]),
    ],
    "ITVLSystem_1": [
        ("GetMasterVersion", [ps, u64]),
        ("GetMasterSerialNumber", [ps, u64]),
        ("GetSensorModules", [P(u64), P(u32), u64]),
    ],
    "ITVLSensorModule_2": [
        ("GetSensorModulePosture", [pf, pf, pf, pf, u64]),
        ("GetSensorModuleAngularVelocity", [pf, pf, pf, u64]),
        ("GetSensorModuleAcceleratedVelocity", [pf, pf, pf, u64]),
        ("GetSensorModuleId", [P(u32), u64]),
        ("GetSensorModuleCompassValue", [pf, pf, pf, u64]),
        ("GetSensorModuleTemperature", [pf, u64]),
        ("GetSensorModulePostureTimeCode", [P(u32), P(u32), P(u32), P(u32), P(u32), u64]),
        ("GetSensorModulePostureTime", [P(u32), P(u32), P(u32), P(u32), u64]),
        ("GetSensorModuleMagEnvValue", [P(i32), u64]),
        ("GetSesnorModulePacketRate", [pf, u64]),
        ("GetSensorModuleSerialNumber", [ps, u64]),
        ("GetSensorModuleFirmwareVersionString", [ps, u64]),
        ("GetSensorModuleFirmwareVersion", [P(u32), P(u32), P(u32), P(u32), u64]),
    ],
    "ITVLBodyPart_1": [
        ("GetJointPosition", [pf, pf, pf, u64]),
        ("GetJointDisplacementSpeed", [pf, pf, pf, u64]),
        ("GetBodyPartPosture", [pf, pf, pf, pf, u64]),
    ],
    "ITVLRigidBody_1": [
        ("GetRigidBodyRotation", [pf, pf, pf, pf, u64]),
        ("GetRigidBodyPosition", [pf, pf, pf, u64]),
        ("GetRigidBodyStatus", [P(i32), u64]),
        ("GetRigidBodyId", [P(i32), u64]),
        ("GetRigidBodyJointTag", [P(i32), u64]),
        ("GetRigidBodyAxisAngle", [pf, pf, pf, pf, u64]),
    ],
    "ITVLTracker_1": [
        ("SendMessageData", [c_u8p, i32, u64]),
        ("GetTrackerRotation", [pf, pf, pf, pf, s, u64]),
        ("GetTrackerPosition", [pf, pf, pf, s, u64]),
        ("GetTrackerEulerAng", [pf, pf, pf, s, u64]),
        ("GetDeviceCount", [P(i32), u64]),
        ("GetDeviceName", [i32, ps, u64]),
    ],
    "ITVLOndraHub_1": [
        ("GetSensorModuleList", [P(u64), P(u32)]),
        ("GetSensorModuleTimestamp", [P(u64)]),
        ("GetMarkerList", [P(u64), P(u32)]),
        ("GetMarkerTimestamp", [P(u64)]),
        ("GetRigidBodyList", [P(u64), P(u32)]),
        ("GetRigidBodyTimestamp", [P(u64)]),
        ("GetPWRList", [P(u64), P(u32)]),
        ("GetPWRTimestamp", [P(u64)]),
    ],
    "ITVLMarker_1": [
        ("GetMarkerPosition", [pf, pf, pf, u64]),
    ],
    "ITVLPWR_1": [
        ("GetPWRId", [P(u32), u64]),
        ("GetPWRStatus", [P(i32), u64]),
        ("GetPWRPosition", [pf, pf, pf, u64]),
        ("GetPWRQuaternion", [pf, pf, pf, pf, u64]),
    ],
    "ITVLRobot_1": [
        ("CreateRobot", [s, P(u64)]),
        ("SetRobotFPS", [i32, u64]),
        ("UpdateRobot", [u64, u64]),
        ("GetRobotRawJointAngle", [i32, pf, u64]),
        ("GetRobotRetargetJointAngle", [s, pf, u64]),
        ("GetRobotRosFrameJson", [ps, ctypes.c_bool, u64]),
        ("GetRobotRootRotation", [pf, pf, pf, pf, u64]),
        ("GetRobotRootPosition", [pf, pf, pf, u64]),
        ("DestroyRobot", [u64]),
        ("RunRobotStep", [u64]),
    ],
    "ITVLAvatarPose_1": [
        ("GetAvatarGlobalPose", [pf, pf, P(u32), u64]),
        ("GetAvatarLocalPose", [pf, pf, P(u32), u64]),
        ("GetAvatarFrameTiming", [P(FrameTiming), u64]),
    ],
    "ITVLLog_1": [
        ("SetLogLevel", [i32]),
        ("SetLogCallback", [LogCallback, ctypes.c_void_p]),
        ("GetLogLevel", [P(i32)]),
    ],
    "ITVLApplicationWait_1": [
        ("WaitApplicationEvent", [P(ctypes.c_bool), u32, u64]),
        ("InterruptApplicationWait", [u64]),
    ],
    "ITVLApplicationFeed_1": [
        ("OpenApplicationFeed", [u64]),
        ("FeedApplicationBytes", [c_u8p, u32, u64, u64]),
    ],
    "ITVLApplicationStatistics_1": [
        ("GetApplicationStatistics", [P(ApplicationStatistics), u64]),
    ],
}


def _table_type(slots):
    return type("ProcTable", (ctypes.Structure,),
                {"_fields_": [(name, ctypes.CFUNCTYPE(ctypes.c_int32, *args)) for name, args in slots]})


def _candidates():
    """Where to look for the library, in order: TAVELIN_LIBRARY, beside the installed
    package (lib/python3/dist-packages/tavelin -> lib/), then the system's search."""
    explicit = os.environ.get("TAVELIN_LIBRARY")
    if explicit:
        yield explicit
        return
    here = os.path.dirname(os.path.abspath(__file__))
    try:  # written by `cmake --install`: where the library went, relative to the package
        from ._install_location import LIBRARY_DIR
    except ImportError:
        pass
    else:
        for name in ("libTavelin.so", "libTavelin.so.0"):
            path = os.path.normpath(os.path.join(here, LIBRARY_DIR, name))
            if os.path.exists(path):
                yield path
    found = ctypes.util.find_library("Tavelin")
    yield found or "libTavelin.so.0"


class Library:
    """The loaded library with every procedure table resolved once."""

    def __init__(self, path=None):
        errors = []
        self.cdll = None
        for candidate in ([path] if path else _candidates()):
            try:
                self.cdll = ctypes.CDLL(candidate)
                self.path = candidate
                break
            except OSError as error:
                errors.append(str(error))
        if self.cdll is None:
            raise OSError("libTavelin.so not found (set TAVELIN_LIBRARY): " + "; ".join(errors))
        get = self.cdll.TVLGetGenericInterface
        get.argtypes = [ctypes.c_char_p, P(ctypes.c_void_p)]
        get.restype = ctypes.c_int32
        self._get = get
        self.cdll.TVLGetTavelinVersionString.restype = ctypes.c_char_p
        self.tables = {}
        for name, slots in TABLES.items():
            pointer = ctypes.c_void_p()
            check(get(("PROC_TABLE:" + name).encode(), ctypes.byref(pointer)), ("interface", name),
                  operation="loading " + self.path)
            table = ctypes.cast(pointer, P(_table_type(slots))).contents
            key = name.rsplit("_", 1)[0][4:]  # "ITVLJoint_4" -> "Joint"
            self.tables[key] = table
            setattr(self, key, table)

    def interface(self, name):
        """TVLGetGenericInterface itself: the raw pointer, or the error as an exception."""
        pointer = ctypes.c_void_p()
        check(self._get(name.encode(), ctypes.byref(pointer)), ("name", name))
        return pointer.value

    def version_string(self):
        return self.cdll.TVLGetTavelinVersionString().decode()

    def version(self):
        parts = [ctypes.c_uint32() for _ in range(4)]
        self.cdll.TVLGetTavelinVersion(*[ctypes.byref(p) for p in parts])
        return tuple(p.value for p in parts)


_library = None


def library():
    """The process's one Library, loaded on first use."""
    global _library
    if _library is None:
        _library = Library()
    return _library
