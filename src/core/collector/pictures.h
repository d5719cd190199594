#pragma once
// The item's main, description and sale-property pictures, written to the picture folder.

#include <chrono>

#include "collector/item_work.h"

namespace tallowin {

// No picture request, however slowly its bytes trickle in, holds a worker longer than this.
inline constexpr std::chrono::seconds kPictureTimeLimit{60};

void DownloadPictures(ItemWork& item, StageContext& context);

}  // namespace tallowin
