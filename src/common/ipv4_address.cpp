// The one reader of dotted IPv4 texts.
#include "common/ipv4_address.h"

#include <cstddef>

namespace Tavelin {

std::optional<std::array<uint8_t, 4>> parseIpv4(std::string_view text, Ipv4LeadingZeros leading_zeros)
{
    std::array<uint8_t, 4> bytes{};
    std::size_t pos = 0;
    for (std::size_t octet = 0; octet < bytes.size(); ++octet) {
        if (octet > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        const std::size_t first = pos;
        unsigned value = 0;
        // At most three digits are read per number, so value stays below 1000; a fourth digit is
        // then left unread and fails later, e.g. "1234.0.0.1" reads 123 and stops at '4', which is
        // not a dot.
        while (pos < text.size() && pos - first < 3 && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t digits = pos - first;
        if (digits == 0 || value > 255) return std::nullopt;
        // A lone "0" passes this check; "07" is refused.
        if (leading_zeros == Ipv4LeadingZeros::Refused && digits > 1 && text[first] == '0') return std::nullopt;
        bytes[octet] = static_cast<uint8_t>(value);
    }
    // Text after the fourth number, as in "1.2.3.4.", is refused here.
    if (pos != text.size()) return std::nullopt;
    return bytes;
}

} // namespace Tavelin
