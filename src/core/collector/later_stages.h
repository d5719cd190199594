#pragma once
// The collecting stages that come after the title, in the order the worker runs them. Until each is built it
// leaves its fields empty, so an item's record already carries every value the earlier stages found.

#include "collector/item_work.h"

namespace tallowin {

void ParseCategory(ItemWork& item, StageContext& context);
void ParseCertificate(ItemWork& item, StageContext& context);
void ParsePricesStockLocation(ItemWork& item, StageContext& context);
void FetchMobileDetail(ItemWork& item, StageContext& context);
void ParseProperties(ItemWork& item, StageContext& context);
void LoadCategorySchema(ItemWork& item, StageContext& context);
void ConvertProperties(ItemWork& item, StageContext& context);
void ApplyRemovalOptions(ItemWork& item, StageContext& context);
void FetchDescription(ItemWork& item, StageContext& context);
void DownloadPictures(ItemWork& item, StageContext& context);
void RewriteCustomSaleProperties(ItemWork& item, StageContext& context);

}  // namespace tallowin
