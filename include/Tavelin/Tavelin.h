/* The library's entry points. Valid C and C++.
 *
 * Every operation is reached through an interface obtained by name and version:
 *   "ITVLSettings_1"              the C++ object interface (C++ callers)
 *   "PROC_TABLE:ITVLSettings_1"   the procedure table of the same operations (C callers)
 * The text after the interface name is "_<version>" optionally followed by
 * "_<generation>"; any version up to the one the library implements is accepted, and the
 * generation must be 0.
 *
 * Every operation checks its arguments in one order and answers the first failure:
 *   1. a null pointer it needs: 5 (TVLError_BadArgument). Every pointer is needed except
 *      a list's array, whose null asks for the number of items, outputs an operation
 *      documents as optional, and callbacks the library documents it never calls;
 *   2. a count or enumeration value out of range: 5 (or the code the operation names);
 *   3. the handle: 4 when it was never issued for that kind of object, 3 when its object
 *      is gone;
 * and only then does the work. No exception ever leaves the library. */
#ifndef TAVELIN_TAVELIN_H
#define TAVELIN_TAVELIN_H

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>
#include <Tavelin/TavelinProcTables.h>

#ifdef __cplusplus
#include <Tavelin/ITVLApplication.h>
#include <Tavelin/ITVLAvatar.h>
#include <Tavelin/ITVLBodyPart.h>
#include <Tavelin/ITVLCalibrateMotionProgress.h>
#include <Tavelin/ITVLCommand.h>
#include <Tavelin/ITVLJoint.h>
#include <Tavelin/ITVLMarker.h>
#include <Tavelin/ITVLOndraHub.h>
#include <Tavelin/ITVLPWR.h>
#include <Tavelin/ITVLRenderSettings.h>
#include <Tavelin/ITVLRigidBody.h>
#include <Tavelin/ITVLRecordNotify.h>
#include <Tavelin/ITVLRobot.h>
#include <Tavelin/ITVLSensorModule.h>
#include <Tavelin/ITVLSettings.h>
#include <Tavelin/ITVLSystem.h>
#include <Tavelin/ITVLTracker.h>
#endif

#if defined(_WIN32)
#define TVL_EXPORT
#else
#define TVL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Looks an interface up by name. `*out` is set to null first, so it is null after every
 * failure. Returns 0 with the interface (or table) in `*out`; 5 when the name holds no
 * "_" or names no interface; 22 when the version is newer than the library's or the
 * generation is not 0. Thread-safe. */
TVL_EXPORT ETVLError TVLGetGenericInterface(const char* name, void** out);

/* Writes the library's version: 0, 0, 42, 0x774f9e52. */
TVL_EXPORT void TVLGetTavelinVersion(uint32_t* major, uint32_t* minor, uint32_t* revision,
                                     uint32_t* build);

/* "0.0.42.774f9e52"; valid while the library is loaded. */
TVL_EXPORT const char* TVLGetTavelinVersionString(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TAVELIN_TAVELIN_H */
