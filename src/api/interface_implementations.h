// The classes that implement the registered interfaces (api/interface_list.h names them
// by their noun): the one place the registries learn of them.
#pragma once

#include "application/tvl_application.h"
#include "application/tvl_application_feed.h"
#include "application/tvl_application_statistics.h"
#include "application/tvl_application_wait.h"
#include "application/tvl_settings.h"
#include "bidirection/tvl_calibrate_motion_progress.h"
#include "bidirection/tvl_command.h"
#include "bidirection/tvl_record_notify.h"
#include "bidirection/tvl_system.h"
#include "common/tvl_log.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_avatar_pose.h"
#include "entities/tvl_body_part.h"
#include "entities/ondra_hub.h"
#include "entities/tvl_joint.h"
#include "entities/tvl_rigid_body.h"
#include "entities/tvl_sensor_module.h"
#include "entities/tvl_tracker.h"
#include "render/tvl_render_settings.h"
#include "robot/tvl_robot.h"
