#include "collector/pictures.h"

namespace tallowin {

void DownloadPictures(ItemWork& /*item*/, StageContext& /*context*/) {}

}  // namespace tallowin
