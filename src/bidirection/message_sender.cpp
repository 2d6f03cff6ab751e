// Posting one JSON message as a frame.
#include "bidirection/message_sender.h"

#include "bidirection/bidirection.h"

#include <utility>

namespace Tavelin::bidirection {

void postJson(MessageSender& sender, const JSON_MESSAGE& message, MessageSender::Completion completion)
{
    sender.postMessage(zozud::Buffer(frameText(serialize(message))), std::move(completion));
}

} // namespace Tavelin::bidirection
