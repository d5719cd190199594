#include "collector/later_stages.h"

namespace tallowin {

void ParseCategory(ItemWork& /*item*/, StageContext& /*context*/) {}
void ParseCertificate(ItemWork& /*item*/, StageContext& /*context*/) {}
void ParsePricesStockLocation(ItemWork& /*item*/, StageContext& /*context*/) {}
void FetchMobileDetail(ItemWork& /*item*/, StageContext& /*context*/) {}
void ParseProperties(ItemWork& /*item*/, StageContext& /*context*/) {}
void LoadCategorySchema(ItemWork& /*item*/, StageContext& /*context*/) {}
void ConvertProperties(ItemWork& /*item*/, StageContext& /*context*/) {}
void ApplyRemovalOptions(ItemWork& /*item*/, StageContext& /*context*/) {}
void FetchDescription(ItemWork& /*item*/, StageContext& /*context*/) {}
void DownloadPictures(ItemWork& /*item*/, StageContext& /*context*/) {}
void RewriteCustomSaleProperties(ItemWork& /*item*/, StageContext& /*context*/) {}

}  // namespace tallowin
