#include "market.h"

namespace market {

void RegisterConfigRoutes(httplib::Server& /*server*/, MarketState& /*state*/) {}

}  // namespace market
