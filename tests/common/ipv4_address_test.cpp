// Dotted IPv4 texts under both rules for leading zeros: the one the session protocol and
// the tools take (the system parser's, which it is checked against case by case) and the
// one the transport socket's settings take (leading zeros read as decimal).
#include "common/ipv4_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using Tavelin::Ipv4LeadingZeros;
using Tavelin::parseIpv4;
using Bytes = std::optional<std::array<uint8_t, 4>>;

constexpr Bytes kRefused = std::nullopt;

TEST(Ipv4Address, EachRuleReadsOrRefusesEveryText)
{
    const struct {
        std::string text;
        Bytes withoutLeadingZeros; // session protocol, tavelin-session, tavelin-hostsim, tavelin
        Bytes withDecimalZeros;    // transport socket settings
    } kCases[] = {
        {"127.0.0.1", {{127, 0, 0, 1}}, {{127, 0, 0, 1}}},
        {"0.0.0.0", {{0, 0, 0, 0}}, {{0, 0, 0, 0}}},
        {"255.255.255.255", {{255, 255, 255, 255}}, {{255, 255, 255, 255}}},
        {"1.22.133.4", {{1, 22, 133, 4}}, {{1, 22, 133, 4}}},
        {"07.0.0.1", kRefused, {{7, 0, 0, 1}}},
        {"192.168.010.09", kRefused, {{192, 168, 10, 9}}},
        {"010.0.0.08", kRefused, {{10, 0, 0, 8}}},
        {"127.000.0.01", kRefused, {{127, 0, 0, 1}}},
        {"00.0.0.0", kRefused, {{0, 0, 0, 0}}},
        {"0001.2.3.4", kRefused, kRefused}, // four digits, whatever their value
        {"1.2.3.0255", kRefused, kRefused},
        {"256.0.0.1", kRefused, kRefused},
        {"1.2.3.999", kRefused, kRefused},
        {"1.2.3", kRefused, kRefused},
        {"127.1", kRefused, kRefused},
        {"1.2.3.4.5", kRefused, kRefused},
        {"1.2.3.4.", kRefused, kRefused},
        {".1.2.3.4", kRefused, kRefused},
        {"1..2.3", kRefused, kRefused},
        {"1.2.3.4 ", kRefused, kRefused},
        {" 1.2.3.4", kRefused, kRefused},
        {"+1.2.3.4", kRefused, kRefused},
        {"1.-2.3.4", kRefused, kRefused},
        {"0x7f.0.0.1", kRefused, kRefused},
        {"a.b.c.d", kRefused, kRefused},
        {"localhost", kRefused, kRefused},
        {"", kRefused, kRefused},
        {std::string("1.2.3.4\0junk", 12), kRefused, kRefused},
        {std::string("1.2.3.4\0", 8), kRefused, kRefused},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(parseIpv4(c.text, Ipv4LeadingZeros::Refused), c.withoutLeadingZeros);
        EXPECT_EQ(parseIpv4(c.text, Ipv4LeadingZeros::ReadAsDecimal), c.withDecimalZeros);
        // The strict rule is the one the system parser had applied for its callers: the
        // same verdict and bytes (the system parser sees the text up to a NUL, so texts
        // with one are left to the table alone).
        if (c.text.find('\0') == std::string::npos) {
            in_addr system{};
            const bool isSystemRead = ::inet_pton(AF_INET, c.text.c_str(), &system) == 1;
            EXPECT_EQ(isSystemRead, c.withoutLeadingZeros.has_value());
            if (isSystemRead && c.withoutLeadingZeros) {
                const auto* systemBytes = reinterpret_cast<const uint8_t*>(&system.s_addr);
                EXPECT_EQ((std::array<uint8_t, 4>{systemBytes[0], systemBytes[1], systemBytes[2], systemBytes[3]}),
                          *c.withoutLeadingZeros);
            }
        }
    }
}

} // namespace
