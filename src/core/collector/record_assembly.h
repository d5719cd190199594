#pragma once
// The finishing touches an item's fields get before its record line is made.

#include "collector/item_work.h"

namespace tallowin {

// propAlias and inputValues entities, has_warranty "0", seller_cids empty.
void FinishItemData(ItemData& item);

}  // namespace tallowin
