#pragma once
// The item's subtitle, description and mobile description.

#include <string>
#include <string_view>

#include "collector/item_work.h"

namespace tallowin {

void FetchDescription(ItemWork& item, StageContext& context);

// The pages of a mobile-description answer as one wapDesc text (quotes doubled); "<wapDesc></wapDesc>" when the
// answer holds none.
std::string WirelessDescription(std::string_view answer);
// Picture addresses of a description (quotes already doubled) made downloadable: "//" and "https://" become
// "http://", backslashes and "_.webp" go.
std::string NormaliseDescriptionAddresses(std::string text);
std::string NormaliseWirelessAddresses(std::string text);

}  // namespace tallowin
