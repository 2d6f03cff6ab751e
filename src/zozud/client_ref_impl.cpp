// Reading the server facade's record of a client through a ClientRef.
#include "zozud/client_ref_impl.h"

namespace zozud {

std::string ClientRef::address() const { return record_ ? record_->address : std::string(); }

uint16_t ClientRef::port() const { return record_ ? record_->port : 0; }

std::string ClientRef::info() const
{
    if (!record_) return {};
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->info;
}

uint64_t ClientRef::tag() const { return record_ ? record_->tag : 0; }

} // namespace zozud
