#pragma once
// Whether an item's answer says for certain that the item is no longer on sale. Only such an answer makes a
// re-checked item gone; an answer that failed, or that is no item page at all, says nothing of the item.

#include "collector/item_work.h"

namespace tallowin {

// The marketplace's not-found status (404, 410) or page, an item page that says the item is off the shelf, or the
// open platform's item put back into the warehouse. `httpStatus` is the item request's status (0 without one).
bool SaysItemGone(const ItemWork& item, long httpStatus);

}  // namespace tallowin
