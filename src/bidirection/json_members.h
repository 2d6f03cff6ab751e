// Reading the members of a received JSON message without trusting it. Network thread;
// pure functions.
//
// A message from the host may lack a member, carry it with another JSON type, or carry a
// number that does not fit the field it is read into. The readers below answer "absent"
// (an empty optional, a null pointer) in every such case; they never insert a member and
// never truncate a number silently. A handler that cannot do without a member throws
// MalformedMessage, which the receive path logs before it drops the message.
#pragma once

#include "bidirection/bidirection.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace Tavelin::bidirection {

// A routed message that lacks a member it needs, or carries one it cannot use.
class MalformedMessage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The member `name` of `message`; null when `message` is not an object or has no such
// member.
const JSON_MESSAGE* member(const JSON_MESSAGE& message, const char* name);

// A string member; null when absent or not a string.
const std::string* stringMember(const JSON_MESSAGE& message, const char* name);

// A number member as a double: any JSON number; empty when absent or not a number.
std::optional<double> doubleMember(const JSON_MESSAGE& message, const char* name);

// A member read into a 32-bit field: an integer in range, a boolean (0 or 1), or a
// finite floating value truncated toward zero whose result is in range. Empty for
// anything else (absent, another type, out of range, NaN, infinity).
std::optional<int32_t> int32Member(const JSON_MESSAGE& message, const char* name);
std::optional<uint32_t> uint32Member(const JSON_MESSAGE& message, const char* name);

// The same readers for a value already found.
std::optional<int32_t> toInt32(const JSON_MESSAGE& value);
std::optional<uint32_t> toUint32(const JSON_MESSAGE& value);

} // namespace Tavelin::bidirection
