#include "collector/detail.h"

namespace tallowin {

void ParseCategory(ItemWork& /*item*/, StageContext& /*context*/) {}
void ParseCertificate(ItemWork& /*item*/, StageContext& /*context*/) {}
void ParsePricesStockLocation(ItemWork& /*item*/, StageContext& /*context*/) {}
void FetchMobileDetail(ItemWork& /*item*/, StageContext& /*context*/) {}

}  // namespace tallowin
