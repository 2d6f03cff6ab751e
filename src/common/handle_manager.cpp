#include "common/handle_manager.h"

namespace Tavelin::handle_detail {

uint32_t nextRegistryId() noexcept
{
    // Distinct per registry, nonzero, and far from small numbers.
    static std::atomic<uint32_t> next{0x7A5E0001};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Tavelin::handle_detail
