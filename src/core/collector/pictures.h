#pragma once
// The item's main, description and sale-property pictures, written to the picture folder.

#include "collector/item_work.h"

namespace tallowin {

void DownloadPictures(ItemWork& item, StageContext& context);

}  // namespace tallowin
