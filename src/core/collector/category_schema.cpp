#include "collector/category_schema.h"

namespace tallowin {

void LoadCategorySchema(ItemWork& /*item*/, StageContext& /*context*/) {}

}  // namespace tallowin
