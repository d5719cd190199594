#include "collector/property_ids.h"

namespace tallowin {

void ConvertProperties(ItemWork& /*item*/, StageContext& /*context*/) {}

}  // namespace tallowin
