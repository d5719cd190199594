#include "item_model.h"

namespace market {

std::string DetailMarkup(const MarketItem& /*item*/, const MarketState& /*state*/) {
    return {};
}

}  // namespace market
