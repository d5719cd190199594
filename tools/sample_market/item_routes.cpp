#include "market.h"

namespace market {

void RegisterItemRoutes(httplib::Server& /*server*/, MarketState& /*state*/) {}

}  // namespace market
