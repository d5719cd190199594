#pragma once
// The item's properties turned into the category's property and value ids.

#include <string>
#include <string_view>

#include "collector/item_work.h"

namespace tallowin {

// Literal text as a pattern over the schema: it matches itself, a "/" matching the schema's escaped "\/".
std::string SchemaLiteral(std::string_view text);

void ConvertProperties(ItemWork& item, StageContext& context);

}  // namespace tallowin
