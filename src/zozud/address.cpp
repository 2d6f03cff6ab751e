// Parsing the dotted IPv4 texts of the connection parameters.
#include "zozud/address.h"

#include <boost/asio/ip/address_v4.hpp>

#include <cstring>
#include <string>
#include <system_error>

namespace zozud::protocol {

uv::Udp::endpoint ipv4Endpoint(const char* text, std::size_t capacity, uint16_t port)
{
    const std::size_t length = ::strnlen(text, capacity);
    if (length == capacity) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address_v4(std::string(text, length), error);
    if (error) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    return uv::Udp::endpoint(address, port);
}

} // namespace zozud::protocol
