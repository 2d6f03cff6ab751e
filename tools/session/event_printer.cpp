// Formatting the events as JSON lines; bytes that are not UTF-8 become U+FFFD.
#include "event_printer.h"

#include <nlohmann/json.hpp>

namespace session_tool {
namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace); }

// ordered_json keeps keys in insertion order, so "event" always comes first and "client" second;
// the client key is left out entirely for the empty text.
Json event(const char* name, const std::string& client)
{
    Json object;
    object["event"] = name;
    if (!client.empty()) object["client"] = client;
    return object;
}

} // namespace

void EventPrinter::line(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void EventPrinter::connected(const std::string& client, const std::string& info)
{
    Json object = event("connected", client);
    object["info"] = info;
    line(dump(object));
}

void EventPrinter::message(const std::string& client, const zozud::Buffer& payload)
{
    Json object = event("message", client);
    // The payload goes in as text whatever its bytes are; "bytes" keeps the true size, which the
    // text no longer shows once bad bytes have been replaced.
    object["text"] = std::string(payload.data(), payload.size());
    object["bytes"] = payload.size();
    line(dump(object));
}

void EventPrinter::disconnected(const std::string& client) { line(dump(event("disconnected", client))); }

} // namespace session_tool
