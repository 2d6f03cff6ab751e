/* A C caller of ITVLRobot: it must compile as C and work through the procedure table
 * alone. Returns 0 on success or the number of the step that went wrong. */
#include <Tavelin/Tavelin.h>

#include <stddef.h>
#include <string.h>

int tvl_c_robot_round_trip(void)
{
    const TVLRobot_ProcTable* robot = NULL;
    uint64_t handle = 0;
    float angle = 0, x = 1, y = 1, z = 1, w = 0;
    const char* text = NULL;

    if (TVLGetGenericInterface("PROC_TABLE:ITVLRobot_1", (void**)&robot) != TVLError_None) return 1;
    if (TVLGetGenericInterface("PROC_TABLE:ITVLRobot_2", (void**)&robot) != TVLError_IncompatibleInterface) return 2;
    if (TVLGetGenericInterface("PROC_TABLE:ITVLRobot_1", (void**)&robot) != TVLError_None) return 3;
    if (robot->CreateRobot("{\"lowerBodyMode\": true}", &handle) != TVLError_None || handle == 0) return 4;
    if (robot->SetRobotFPS(120, handle) != TVLError_None) return 5;
    if (robot->GetRobotRawJointAngle(RobotJoint_LeftKnee, &angle, handle) != TVLError_BadArgument) return 6;
    if (robot->GetRobotRootRotation(&x, &y, &z, &w, handle) != TVLError_None) return 7;
    if (x != 0 || y != 0 || z != 0 || w != 1) return 8;
    if (robot->GetRobotRosFrameJson(&text, true, handle) != TVLError_None) return 9;
    if (strncmp(text, "{\"sn\":\"xxxx\",\"timestamp\":[", 26) != 0) return 10;
    if (robot->RunRobotStep(handle) != TVLError_None) return 11;
    if (robot->UpdateRobot(0, handle) != TVLError_UnknownHandle) return 12;
    if (robot->DestroyRobot(handle) != TVLError_None) return 13;
    if (robot->DestroyRobot(handle) != TVLError_ObjectExpired) return 14;
    return 0;
}
