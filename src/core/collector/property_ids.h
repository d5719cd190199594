#pragma once
// The item's properties turned into the category's property and value ids.

#include "collector/item_work.h"

namespace tallowin {

void ConvertProperties(ItemWork& item, StageContext& context);

}  // namespace tallowin
