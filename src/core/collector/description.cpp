#include "collector/description.h"

namespace tallowin {

void FetchDescription(ItemWork& /*item*/, StageContext& /*context*/) {}

}  // namespace tallowin
