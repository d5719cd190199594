#pragma once
// The removal options applied to the sale properties, and the custom sale values rewritten once the
// pictures are known.

#include "collector/item_work.h"

namespace tallowin {

void ApplyRemovalOptions(ItemWork& item, StageContext& context);
void RewriteCustomSaleProperties(ItemWork& item, StageContext& context);

}  // namespace tallowin
