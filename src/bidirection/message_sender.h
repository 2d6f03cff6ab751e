// Posting the library's JSON messages on the application's socket.
#pragma once

#include "bidirection/bidirection.h"
#include "zozud/base/message_sender.h"

namespace Tavelin::bidirection {

using ::zozud::MessageSender;

// Serialises `message` compactly and posts it as one frame on port 74.
void postJson(MessageSender& sender, const JSON_MESSAGE& message, MessageSender::Completion completion);

} // namespace Tavelin::bidirection
