/** @file
 * @brief The library's entry points. Valid C and C++.
 *
 * Every operation is reached through an interface obtained by name and version:
 * - `"ITVLSettings_1"`: the C++ object interface (C++ callers, a Tavelin::ITVLSettings*);
 * - `"PROC_TABLE:ITVLSettings_1"`: the procedure table of the same operations (C callers,
 *   a TVLSettings_ProcTable*).
 *
 * The text after the interface name is `"_<version>"` optionally followed by
 * `"_<generation>"`; any version up to the one the library implements is accepted, and
 * the generation must be 0.
 *
 * Every operation returns an ::ETVLError and checks its arguments in one order,
 * answering the first failure:
 * 1. a null pointer it needs: TVLError_BadArgument (5). Every pointer is needed except
 *    a list's array, whose null asks for the number of items, outputs an operation
 *    documents as optional, and callbacks the library documents it never calls;
 * 2. a count or enumeration value out of range: TVLError_BadArgument (or the code the
 *    operation names);
 * 3. the handle: TVLError_UnknownHandle (4) when it was never issued for that kind of
 *    object, TVLError_ObjectExpired (3) when its object is gone;
 *
 * and only then does the work. No exception ever leaves the library.
 *
 * Ownership: the interfaces and procedure tables are static objects of the library,
 * valid while it is loaded; never delete or free them. Every object is named by a 64-bit
 * handle and belongs to the library; callers release what they created with the
 * matching Destroy operation. Texts the library returns (`const char**` outputs) belong
 * to it; each operation says how long its text stays valid.
 *
 * Threads: TVLGetGenericInterface and the version functions may be called from any
 * thread; each interface states its own rules.
 */
#ifndef TAVELIN_TAVELIN_H
#define TAVELIN_TAVELIN_H

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>
#include <Tavelin/TavelinProcTables.h>

#ifdef __cplusplus
/** @namespace Tavelin
 * The C++ face of the library: the versioned interfaces (ITVL...), the render-settings
 * record CTVLRenderSettings and the converter RenderSystem. The C types of TVLTypes.h and
 * TVLJointTag.h are used unchanged. */
#include <Tavelin/ITVLApplication.h>
#include <Tavelin/ITVLApplicationFeed.h>
#include <Tavelin/ITVLApplicationStatistics.h>
#include <Tavelin/ITVLApplicationWait.h>
#include <Tavelin/ITVLAvatar.h>
#include <Tavelin/ITVLAvatarPose.h>
#include <Tavelin/ITVLBodyPart.h>
#include <Tavelin/ITVLCalibrateMotionProgress.h>
#include <Tavelin/ITVLCommand.h>
#include <Tavelin/ITVLJoint.h>
#include <Tavelin/ITVLLog.h>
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
/** Marks the library's exported symbols (default visibility). */
#define TVL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief Looks an interface up by name.
 *
 * `*out` is set to null first, so it is null after every failure. The interface (or
 * table) is static: it stays valid while the library is loaded and is never freed.
 * Thread-safe.
 * @param name such as `"ITVLApplication_4"` (C++) or `"PROC_TABLE:ITVLApplication_4"` (C).
 * @param[out] out the interface or procedure table.
 * @retval TVLError_None found; the interface (or table) is in `*out`.
 * @retval TVLError_BadArgument a null argument, or the name holds no "_" or names no interface.
 * @retval TVLError_IncompatibleInterface the version is newer than the library's or the
 *         generation is not 0.
 */
TVL_EXPORT ETVLError TVLGetGenericInterface(const char* name, void** out);

/**
 * @brief Writes the library's version numbers.
 *
 * Each output is optional: a null pointer is skipped.
 * @param[out] major the major version.
 * @param[out] minor the minor version.
 * @param[out] revision the revision.
 * @param[out] build the build number.
 */
TVL_EXPORT void TVLGetTavelinVersion(uint32_t* major, uint32_t* minor, uint32_t* revision,
                                     uint32_t* build);

/** The library's version as text: the numbers of TVLGetTavelinVersion as
 * "<major>.<minor>.<revision>.<build>", the build number in eight lowercase hexadecimal
 * digits. Valid while the library is loaded. */
TVL_EXPORT const char* TVLGetTavelinVersionString(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TAVELIN_TAVELIN_H */
