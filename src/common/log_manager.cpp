#include "common/tvl_log.h"

namespace Tavelin {

CTVLLog::Manager* CTVLLog::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLLog::Manager::SetLogLevel(int32_t) { return TVLError_Unsupported; }
ETVLError CTVLLog::Manager::SetLogCallback(TVLLogCallback_t, void*) { return TVLError_Unsupported; }
ETVLError CTVLLog::Manager::GetLogLevel(int32_t*) { return TVLError_Unsupported; }

} // namespace Tavelin
