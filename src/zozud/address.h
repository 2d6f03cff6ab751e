// Turning the protocol's dotted IPv4 address texts into endpoints.
#pragma once

#include "zozud/base/uv_wrapper.h"

#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>

namespace zozud::protocol {

// The endpoint of a zero-terminated dotted IPv4 text within `capacity` bytes and a port.
// Throws std::system_error with std::errc::invalid_argument for any other text.
uv::Udp::endpoint ipv4Endpoint(const char* text, std::size_t capacity, uint16_t port);

} // namespace zozud::protocol
