// Posting the library's JSON messages on the application's socket.
#pragma once

#include "zozud/base/message_sender.h"

#include <nlohmann/json_fwd.hpp>

namespace Tavelin::bidirection {

using ::zozud::MessageSender;

// Serialises `message` compactly and posts it as one frame on port 74.
// (`message` is a JSON_MESSAGE; named by its own type so that the socket, which only
// posts, does not parse the JSON library.)
void postJson(MessageSender& sender, const nlohmann::json& message, MessageSender::Completion completion);

} // namespace Tavelin::bidirection
