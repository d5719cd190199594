#pragma once
// The leaf category's property schema (cached per category) and the sale values it names.

#include "collector/item_work.h"

namespace tallowin {

void LoadCategorySchema(ItemWork& item, StageContext& context);

}  // namespace tallowin
