// Applications: the receiving part, which the stream receiver does.
#include "application/tvl_application.h"

namespace Tavelin {

CTVLApplication::Receiver CTVLApplication::prepareReceiving(int32_t mode)
{
    // The event sources of the previous connection go with its parsers.
    pump_.clearPollers();
    return receiver_.prepare(mode);
}

uint32_t CTVLApplication::handleBidirectionMessage(const uint8_t* bytes, size_t size)
{
    return receiver_.readJsonFrame(bytes, size);
}

} // namespace Tavelin
