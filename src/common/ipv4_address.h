// Reading dotted IPv4 texts ("192.168.1.20") into their four bytes, for every place that
// takes an address as text: the session protocol's parameters, the transport socket's
// settings and the tools' command lines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Tavelin {

// How a number with leading zeros ("07", "010") reads. The system's parser refuses them
// rather than guess between octal and decimal; the application's settings have always
// accepted them as decimal.
enum class Ipv4LeadingZeros {
    Refused,       // as the system's parser: "0" alone, never "00" or "07"
    ReadAsDecimal, // "07" is 7 and "010" is 10; still at most three digits a number
};

// The address bytes in network order ("1.2.3.4" gives {1, 2, 3, 4}), or nothing unless
// `text` is exactly four decimal numbers of one to three digits, each at most 255,
// separated by single dots. Nothing else is allowed anywhere: no sign, no space, no
// embedded NUL, no name, no shortened forms such as "127.1".
std::optional<std::array<uint8_t, 4>> parseIpv4(std::string_view text, Ipv4LeadingZeros leading_zeros);

} // namespace Tavelin
