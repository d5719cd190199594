#pragma once
// The first collecting stage's title and the record fields that have fixed values.

#include <string>
#include <string_view>

#include "collector/item_work.h"

namespace tallowin {

// The entity replacements titles and subtitles go through; "&quot;" becomes a double quote (the record
// doubles it inside its quoted field).
std::string ReplaceTitleEntities(std::string_view text);

// title from "<title>" ... "-淘宝网</title>", else from the "title":" marker found after GBK byte 5000.
std::string FindTitle(std::string_view pageText);

void ParseTitle(ItemWork& item, StageContext& context);
void SetFixedValues(ItemWork& item, StageContext& context);

}  // namespace tallowin
