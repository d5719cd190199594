#pragma once
// The item page's details: category, certificate, prices with stock and location per SKU, and the mobile
// detail service's answer.

#include "collector/item_work.h"

namespace tallowin {

void ParseCategory(ItemWork& item, StageContext& context);
void ParseCertificate(ItemWork& item, StageContext& context);
void ParsePricesStockLocation(ItemWork& item, StageContext& context);
void FetchMobileDetail(ItemWork& item, StageContext& context);

}  // namespace tallowin
