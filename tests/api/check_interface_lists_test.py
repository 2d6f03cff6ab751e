"""The interface-list checker against copies of the lists with one fault each: it must
fail and name the interface, the slot and what differs; an untouched copy must pass."""

import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECKER = os.path.join(HERE, "check_interface_lists.py")


def swap_lines(first, second):
    """A change that swaps the one line holding `first` with the one holding `second`."""
    def change(text):
        lines = text.split("\n")
        a = [i for i, line in enumerate(lines) if first in line]
        b = [i for i, line in enumerate(lines) if second in line]
        assert len(a) == 1 and len(b) == 1, "the lines to swap are not unique"
        lines[a[0]], lines[b[0]] = lines[b[0]], lines[a[0]]
        return "\n".join(lines)
    return change


def replace(old, new):
    def change(text):
        assert text.count(old) == 1, "the text to replace is not there once: %r" % old
        return text.replace(old, new)
    return change


@pytest.fixture
def tree(tmp_path):
    """Copies of every list the checker reads, and a way to run it on them."""
    include = tmp_path / "include"
    include.mkdir()
    for name in os.listdir(os.path.join(ROOT, "include", "Tavelin")):
        shutil.copy(os.path.join(ROOT, "include", "Tavelin", name), include)
    python = tmp_path / "python"
    python.mkdir()
    for name in ("_native.py", "errors.py"):
        shutil.copy(os.path.join(ROOT, "python", "tavelin", name), python)
    shutil.copy(os.path.join(ROOT, "src", "api", "interface_list.h"), tmp_path)

    class Tree:
        paths = {
            "cpp": lambda name: include / name,
            "c": lambda name: include / "TavelinProcTables.h",
            "list": lambda name: tmp_path / "interface_list.h",
            "python": lambda name: python / "_native.py",
        }

        def change(self, kind, name, change):
            path = self.paths[kind](name)
            path.write_text(change(path.read_text()))

        def run(self):
            result = subprocess.run(
                [sys.executable, CHECKER, "--interfaces", str(include),
                 "--proc-tables", str(include / "TavelinProcTables.h"),
                 "--interface-list", str(tmp_path / "interface_list.h"),
                 "--python-tables", str(python / "_native.py")],
                capture_output=True, text=True)
            return result.returncode, result.stdout + result.stderr

    return Tree()


def test_the_untouched_lists_pass(tree):
    code, output = tree.run()
    assert code == 0, output


FAULTS = [
    # Two slots of one signature swapped: the compiler cannot see it, a C caller would
    # call the other operation.
    ("c", None, swap_lines("(*GetAvatarJoints)", "(*GetAvatarRigidBodies)"),
     ["ITVLAvatar slot 2: TVLAvatar_ProcTable has GetAvatarRigidBodies where the interface has GetAvatarJoints",
      "ITVLAvatar slot 5: TVLAvatar_ProcTable has GetAvatarJoints where the interface has GetAvatarRigidBodies"]),
    ("list", None, swap_lines("X(Application, GetApplicationRigidBodies)", "X(Application, GetApplicationAvatars)"),
     ["ITVLApplication slot 9: TVL_Application_OPERATIONS has GetApplicationAvatars where the interface has "
      "GetApplicationRigidBodies"]),
    ("python", None, swap_lines('("GetPWRId"', '("GetPWRStatus"'),
     ["ITVLPWR slot 0: the Python table has GetPWRStatus where the interface has GetPWRId"]),
    # The order changed in the C++ interface: every other list is now out of step.
    ("cpp", "ITVLTracker.h", swap_lines("GetTrackerPosition(", "GetTrackerEulerAng("),
     ["ITVLTracker slot 2: TVLTracker_ProcTable has GetTrackerPosition where the interface has GetTrackerEulerAng",
      "ITVLTracker slot 2: TVL_Tracker_OPERATIONS has GetTrackerPosition",
      "ITVLTracker slot 2: the Python table has GetTrackerPosition"]),
    ("cpp", "ITVLMarker.h",
     replace("virtual ETVLError GetMarkerPosition(",
             "virtual ETVLError GetMarkerId(uint32_t* id, uint64_t handle) = 0;\n"
             "    virtual ETVLError GetMarkerPosition("),
     ["ITVLMarker slot 0: TVLMarker_ProcTable has GetMarkerPosition where the interface has GetMarkerId",
      "ITVLMarker slot 1: TVLMarker_ProcTable lacks GetMarkerPosition",
      "ITVLMarker slot 1: TVL_Marker_OPERATIONS lacks GetMarkerPosition",
      "ITVLMarker slot 1: the Python table lacks GetMarkerPosition"]),
    ("c", None, replace("(*RunRobotStep)(uint64_t handle);", ""),
     ["ITVLRobot slot 9: TVLRobot_ProcTable lacks RunRobotStep"]),
    # Argument types: the C tables must spell them as the interface does...
    ("c", None, replace("(*SetSettingsUDP)(uint16_t port", "(*SetSettingsUDP)(uint32_t port"),
     ["ITVLSettings slot 2 SetSettingsUDP argument 0: TVLSettings_ProcTable has uint32_t where the interface "
      "has uint16_t"]),
    ("c", None, replace("(*GetAvatarJointByName)(const char* name", "(*GetAvatarJointByName)(char* name"),
     ["ITVLAvatar slot 3 GetAvatarJointByName argument 0: TVLAvatar_ProcTable has char* where the interface "
      "has const char*"]),
    # ... and ctypes must pass what the machine expects.
    ("python", None, replace('("GetAvatarName", [ps, u64])', '("GetAvatarName", [s, u64])'),
     ["ITVLAvatar slot 4 GetAvatarName argument 0: the Python table has char* where the interface has const char**"]),
    ("python", None, replace('("GetJointNameByTag", [ps, i32])', '("GetJointNameByTag", [ps, u64])'),
     ["ITVLJoint slot 9 GetJointNameByTag argument 1: the Python table has uint64_t where the interface has "
      "ETVLJointTag"]),
    ("python", None, replace('("GetAvatarIndex", [P(u32), u64])', '("GetAvatarIndex", [P(u32)])'),
     ["ITVLAvatar slot 0 GetAvatarIndex: the Python table takes 1 arguments (uint32_t*), the interface 2"]),
    ("python", None, replace('("RegisterEventHandler", [EventHandler, i64, u64])',
                             '("RegisterEventHandler", [P(Event), i64, u64])'),
     ["ITVLApplication slot 15 RegisterEventHandler argument 0: the Python table has TVLEvent_t* where the "
      "interface has TVLEventHandler_t"]),
    ("python", None, replace('"ITVLJoint_4": [', '"ITVLJoint_3": ['),
     ["ITVLJoint: the Python table describes version 3, the library implements 4"]),
    # Whole interfaces missing from a list.
    ("list", None, replace("X(PWR, 1)             \\\n", ""),
     ["ITVLPWR: TVL_INTERFACES of interface_list.h does not list it"]),
    ("python", None, replace('"ITVLMarker_1"', '"ITVLMark_1"'),
     ["ITVLMarker: the Python package's TABLES does not list it",
      "ITVLMark: the Python package's TABLES lists it, but no include/Tavelin/ITVLMark.h declares it"]),
    # A declaration the checker cannot read is a failure, not a slot silently skipped.
    ("c", None, replace("ETVLError (*GetMarkerPosition)", "int (*GetMarkerPosition)"),
     ["TVLMarker_ProcTable: not a slot of the form"]),
]


@pytest.mark.parametrize("kind, name, change, expected", FAULTS,
                         ids=["%s:%s" % (kind, fault[0][:60]) for kind, _, _, fault in FAULTS])
def test_a_fault_in_one_list_is_named(tree, kind, name, change, expected):
    tree.change(kind, name, change)
    code, output = tree.run()
    assert code == 1, output
    for line in expected:
        assert line in output, "missing %r in:\n%s" % (line, output)
