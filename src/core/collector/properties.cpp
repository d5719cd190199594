#include "collector/properties.h"

namespace tallowin {

void ParseProperties(ItemWork& /*item*/, StageContext& /*context*/) {}

}  // namespace tallowin
