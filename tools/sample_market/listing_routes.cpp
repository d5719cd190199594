#include "market.h"

namespace market {

void RegisterListingRoutes(httplib::Server& /*server*/, MarketState& /*state*/) {}

}  // namespace market
