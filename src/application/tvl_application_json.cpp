// Applications: the JSON routing part, which the connection does.
#include "application/tvl_application.h"

namespace Tavelin {

void CTVLApplication::addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler)
{
    connection_.addJsonHandler(type, std::move(handler));
}

} // namespace Tavelin
