#include "collector/sale_properties.h"

namespace tallowin {

void ApplyRemovalOptions(ItemWork& /*item*/, StageContext& /*context*/) {}
void RewriteCustomSaleProperties(ItemWork& /*item*/, StageContext& /*context*/) {}

}  // namespace tallowin
