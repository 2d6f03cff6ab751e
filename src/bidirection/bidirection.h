// The JSON messages exchanged with the host: the parsed value, the receivers of routed
// messages, and the compact writing of their contents. Pure functions; any thread. The
// envelope around them is formats/json_envelope.h.
#pragma once

#include "formats/json_envelope.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Tavelin {

// One parsed JSON value. Objects are ordered maps: serialised, their members come in
// ascending byte order of their names.
using JSON_MESSAGE = nlohmann::json;

// A receiver of routed messages, chosen by the message's "Type". Called on the network
// thread; implementations lock whatever they share with callers' threads.
class AbstractJsonHandler {
public:
    virtual void operator()(JSON_MESSAGE& message) = 0;
    virtual ~AbstractJsonHandler() = default;
};

namespace bidirection {

// The envelope's byte layout lives with the other frame formats; the message layer
// names it as its own.
using json_envelope::Message;
using json_envelope::parseJson;
using json_envelope::frameText;

// Compact text: no white space, members in ascending name order, non-ASCII as raw UTF-8,
// numbers in their shortest round-trip form. Text values that are not valid UTF-8 have
// their bad bytes replaced by U+FFFD rather than failing.
std::string serialize(const JSON_MESSAGE& message);

} // namespace bidirection
} // namespace Tavelin
