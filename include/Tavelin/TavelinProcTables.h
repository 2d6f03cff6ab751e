/* Procedure tables: the plain-C view of every interface. Each table lists the same
 * operations as the C++ interface of the same name, in the same slot order. Obtain one
 * with TVLGetGenericInterface("PROC_TABLE:ITVLSettings_1", (void**)&table). */
#ifndef TAVELIN_PROC_TABLES_H
#define TAVELIN_PROC_TABLES_H

#include <Tavelin/TVLTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TVLSettings_ProcTable {
    ETVLError (*CreateSettings)(uint64_t* handle);
    ETVLError (*DestroySettings)(uint64_t handle);
    ETVLError (*SetSettingsUDP)(uint16_t port, uint64_t handle);
    ETVLError (*SetSettingsTCP)(const char* address, uint16_t port, uint64_t handle);
    ETVLError (*SetSettingsBvhRotation)(ETVLBvhRotation rotation, uint64_t handle);
    ETVLError (*SetSettingsBvhTransformation)(ETVLBvhTransformation transformation, uint64_t handle);
    ETVLError (*SetSettingsBvhData)(ETVLBvhData data, uint64_t handle);
    ETVLError (*SetSettingsCalcData)(uint64_t handle);
    ETVLError (*SetSettingsUDPServer)(const char* address, uint16_t port, uint64_t handle);
    ETVLError (*SetSettingsUDPEx)(const char* address, uint16_t port, uint64_t handle);
} TVLSettings_ProcTable;

typedef struct TVLRenderSettings_ProcTable {
    ETVLError (*CreateRenderSettings)(uint64_t* handle);
    ETVLError (*GetPreDefRenderSettings)(ETVLPreDefinedRenderSettings kind, uint64_t* handle);
    ETVLError (*SetUpVector)(ETVLUpVector up, int32_t sign, uint64_t handle);
    ETVLError (*GetUpVector)(ETVLUpVector* up, int32_t* sign, uint64_t handle);
    ETVLError (*SetFrontVector)(ETVLFrontVector front, int32_t sign, uint64_t handle);
    ETVLError (*GetFrontVector)(ETVLFrontVector* front, int32_t* sign, uint64_t handle);
    ETVLError (*SetCoordSystem)(ETVLCoordSystem system, uint64_t handle);
    ETVLError (*GetCoordSystem)(ETVLCoordSystem* system, uint64_t handle);
    ETVLError (*SetRotatingDirection)(ETVLRotatingDirection direction, uint64_t handle);
    ETVLError (*GetRotatingDirection)(ETVLRotatingDirection* direction, uint64_t handle);
    ETVLError (*SetUnit)(ETVLUnit unit, uint64_t handle);
    ETVLError (*GetUnit)(ETVLUnit* unit, uint64_t handle);
    ETVLError (*DestroyRenderSettings)(uint64_t handle);
} TVLRenderSettings_ProcTable;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TAVELIN_PROC_TABLES_H */
