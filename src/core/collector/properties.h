#pragma once
// The item's properties and its food-safety fields, from the mobile detail.

#include <optional>
#include <string>
#include <string_view>

#include "collector/item_work.h"

namespace tallowin {

// name ":" value ";" per value piece of the mobile detail's props block.
std::string PropertyList(std::string_view mobileText);

// The food-safety field built from a property list, and the list without the food entries; foodparame stays
// empty when the list has no food label.
void SplitFoodFields(std::string& propsText, std::string& foodparame);

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
};
// A date written year, month and day with "-", "/", "." or 年月日 between them; nullopt when it is no date.
std::optional<Date> ReadDate(std::string_view text);
Date AddDays(const Date& date, int days);

void ParseProperties(ItemWork& item, StageContext& context);

}  // namespace tallowin
