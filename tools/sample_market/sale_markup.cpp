#include "item_model.h"

namespace market {

std::string SaleValueMarkup(const MarketItem& /*item*/, const MarketState& /*state*/) {
    return {};
}

}  // namespace market
