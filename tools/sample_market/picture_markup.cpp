#include "item_model.h"

namespace market {

std::string PictureMarkup(const MarketItem& /*item*/, const MarketState& /*state*/) {
    return {};
}

}  // namespace market
