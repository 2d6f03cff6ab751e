// Writing JSON messages compactly.
#include "bidirection/bidirection.h"

namespace Tavelin::bidirection {

std::string serialize(const JSON_MESSAGE& message)
{
    return message.dump(-1, ' ', /*ensure_ascii=*/false, JSON_MESSAGE::error_handler_t::replace);
}

} // namespace Tavelin::bidirection
