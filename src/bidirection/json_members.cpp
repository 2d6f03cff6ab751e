// Checked readers of JSON message members.
#include "bidirection/json_members.h"

#include <cmath>
#include <limits>

namespace Tavelin::bidirection {
namespace {

// `value` as an integer of type T when it is one exactly, or truncates to one.
template <class T>
std::optional<T> toInteger(const JSON_MESSAGE& value)
{
    using Limits = std::numeric_limits<T>;
    // A boolean counts as 1 or 0. Unsigned is tested before integer because nlohmann's
    // is_number_integer is also true for unsigned values, and one above INT64_MAX read as int64_t
    // would not keep its value.
    if (value.is_boolean()) return static_cast<T>(value.get<bool>() ? 1 : 0);
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        // The comparison is made in uint64_t: for int32_t, 3000000000 exceeds 2147483647 and gives
        // empty.
        if (number > static_cast<uint64_t>(Limits::max())) return std::nullopt;
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        // For uint32_t the minimum is 0, so -1 gives empty rather than becoming 4294967295.
        if (number < static_cast<int64_t>(Limits::min()) || number > static_cast<int64_t>(Limits::max()))
            return std::nullopt;
        return static_cast<T>(number);
    }
    if (value.is_number_float()) {
        // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2; for uint32_t, -0.5 becomes
        // -0.0, which passes the range test and reads as 0.
        const double number = std::trunc(value.get<double>());
        // NaN fails both comparisons; infinities fail one.
        if (!(number >= static_cast<double>(Limits::min()) && number <= static_cast<double>(Limits::max())))
            return std::nullopt;
        return static_cast<T>(number);
    }
    // Strings, null, arrays and objects give empty; a numeric string such as "5" is not converted.
    return std::nullopt;
}

} // namespace

const JSON_MESSAGE* member(const JSON_MESSAGE& message, const char* name)
{
    if (!message.is_object()) return nullptr;
    const auto found = message.find(name);
    return found == message.end() ? nullptr : &*found;
}

const std::string* stringMember(const JSON_MESSAGE& message, const char* name)
{
    const JSON_MESSAGE* value = member(message, name);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<double> doubleMember(const JSON_MESSAGE& message, const char* name)
{
    const JSON_MESSAGE* value = member(message, name);
    if (!value || !value->is_number()) return std::nullopt;
    // Any JSON number converts here; integers beyond 2^53 may lose precision as a double.
    return value->get<double>();
}

std::optional<int32_t> toInt32(const JSON_MESSAGE& value) { return toInteger<int32_t>(value); }

std::optional<uint32_t> toUint32(const JSON_MESSAGE& value) { return toInteger<uint32_t>(value); }

std::optional<int32_t> int32Member(const JSON_MESSAGE& message, const char* name)
{
    const JSON_MESSAGE* value = member(message, name);
    return value ? toInt32(*value) : std::nullopt;
}

std::optional<uint32_t> uint32Member(const JSON_MESSAGE& message, const char* name)
{
    const JSON_MESSAGE* value = member(message, name);
    return value ? toUint32(*value) : std::nullopt;
}

} // namespace Tavelin::bidirection
