#pragma once
// The item's subtitle, description and mobile description.

#include "collector/item_work.h"

namespace tallowin {

void FetchDescription(ItemWork& item, StageContext& context);

}  // namespace tallowin
