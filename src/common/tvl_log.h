// ITVLLog: the level and destination of the library's log lines, process-wide.
#pragma once

#include <Tavelin/ITVLLog.h>

namespace Tavelin {

class CTVLLog {
public:
    class Manager;
};

// Any thread.
class CTVLLog::Manager final : public ITVLLog {
public:
    static Manager* get();

    ETVLError SetLogLevel(int32_t level) override;
    ETVLError SetLogCallback(TVLLogCallback_t callback, void* context) override;
    ETVLError GetLogLevel(int32_t* level) override;

private:
    Manager() = default;
};

} // namespace Tavelin
