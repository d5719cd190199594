#pragma once
// The item's properties and its food-safety fields, from the mobile detail.

#include "collector/item_work.h"

namespace tallowin {

void ParseProperties(ItemWork& item, StageContext& context);

}  // namespace tallowin
