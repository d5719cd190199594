/*
 * Turns the mobile detail's props block into a "name:value;" list, then moves the food-safety
 * entries out of that list into the foodparame field, reading and shifting the production dates on
 * the way. ParseProperties picks the open platform's list or PropertyList, and always runs
 * SplitFoodFields after it.
 */
#include "collector/properties.h"

#include <array>
#include <chrono>

#include "collector/open_platform.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

constexpr std::string_view kRangeSeparator = " 至 ";

std::string DateOrEmpty(const std::optional<Date>& date) {
    return date ? DateText(date->year, date->month, date->day) : std::string();
}

// Reads at most maxDigits leading digits and consumes them; false when none is there. The cap
// makes "12345-1-1" fail: the year stops at 1234 and "5" is then no separator.
bool ReadNumber(std::string_view& text, int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < maxDigits) {
        value = value * 10 + (text.front() - '0');
        text.remove_prefix(1);
        ++digits;
    }
    return digits > 0;
}

// Consumes one leading separator; when none is there it answers `last`, so a closing separator
// such as 日 may be absent while those between numbers may not.
bool SkipSeparator(std::string_view& text, bool last) {
    for (std::string_view separator : {"-", "/", ".", "年", "月", "日"}) {
        if (text.substr(0, separator.size()) == separator) {
            text.remove_prefix(separator.size());
            return true;
        }
    }
    return last;
}

}  // namespace

std::optional<Date> ReadDate(std::string_view written) {
    const std::string trimmed = Trim(written);
    std::string_view text = trimmed;
    Date date;
    if (!ReadNumber(text, 4, date.year) || !SkipSeparator(text, false) || !ReadNumber(text, 2, date.month) ||
        !SkipSeparator(text, false) || !ReadNumber(text, 2, date.day))
        return std::nullopt;
    SkipSeparator(text, true);
    if (!Trim(text).empty() || date.year < 1000)
        return std::nullopt;
    // Chrono rejects a month outside 1 to 12 and a day past the month's end, leap years counted,
    // so a 30th of February gives nullopt.
    const std::chrono::year_month_day ymd{std::chrono::year(date.year),
                                          std::chrono::month(static_cast<unsigned>(date.month)),
                                          std::chrono::day(static_cast<unsigned>(date.day))};
    if (!ymd.ok())
        return std::nullopt;
    return date;
}

// Going through sys_days rolls over month and year ends; the date must be valid, as ReadDate gives
// it.
Date AddDays(const Date& date, int days) {
    const std::chrono::sys_days start{std::chrono::year(date.year) /
                                      std::chrono::month(static_cast<unsigned>(date.month)) /
                                      std::chrono::day(static_cast<unsigned>(date.day))};
    const std::chrono::year_month_day later{start + std::chrono::days(days)};
    return {static_cast<int>(later.year()), static_cast<int>(static_cast<unsigned>(later.month())),
            static_cast<int>(static_cast<unsigned>(later.day()))};
}

std::string PropertyList(std::string_view mobileText) {
    // The ";" inside the block become "//" so that no value can end an entry of the ";"-separated
    // output.
    const std::string block = ReplaceAll(TextBetween(mobileText, "#引号props#引号:", ",#引号descInfo"), ";", "//");
    RegexObject pairs;
    pairs.Create(R"re(\{"name":"(.*?)","value":"(.*?)"\})re");
    const int count = pairs.Execute(block);
    std::string propsText;
    for (int i = 1; i <= count; ++i) {
        const std::string name = pairs.SubMatchText(i, 1);
        // A doubled comma is a literal comma. Value "a,,b" under name n becomes "aAbCd,b", splits
        // into "aAbCd" and "b", and gives "n:a,;n:b;".
        const std::string value = ReplaceAll(pairs.SubMatchText(i, 2), ",,", "AbCd,");
        for (const std::string& piece : SplitText(value, ","))
            propsText += name + ":" + ReplaceAll(piece, "AbCd", ",") + ";";
    }
    return ReplaceAll(propsText, "\\\"", "\"");
}

void SplitFoodFields(std::string& propsText, std::string& foodparame) {
    foodparame.clear();
    const auto has = [&propsText](std::string_view label) { return propsText.find(label) != std::string::npos; };
    // Only these four labels trigger the split; 水果种类 is neither read nor stripped.
    if (!has("食品添加剂:") && !has("配料表:") && !has("水果种类:") && !has("生产许可证编号:"))
        return;
    const auto part = [&propsText](std::string_view label) { return TextBetween(propsText, label, ";"); };
    const std::string factory = part("厂名:");

    std::string dates = ";product_date_start:;stock_date_end:;stock_date_start:;";
    if (!TextBetween(propsText, kRangeSeparator, ";").empty()) {
        // An end or start that is no date is written empty, and so are the stock dates taken from the end.
        const std::optional<Date> end = ReadDate(TextBetween(propsText, kRangeSeparator, ";"));
        const std::optional<Date> start = ReadDate(TextBetween(propsText, "生产日期:", kRangeSeparator));
        const auto endPlus = [&end](int days) { return end ? DateOrEmpty(AddDays(*end, days)) : std::string(); };
        // The end date fills product_date_end, and the stock dates are the end plus 8 days and
        // plus 1 day.
        dates = DateOrEmpty(end) + ";product_date_start:" + DateOrEmpty(start) + ";stock_date_end:" + endPlus(8) +
                ";stock_date_start:" + endPlus(1);
    }
    foodparame = "contact:" + part("厂家联系方式:") + ";design_code:" + part("产品标准号:") + ";factory:" + factory +
                 ";factory_site:" + part("厂址:") + ";food_additive:" + part("食品添加剂:") +
                 ";mix:" + part("配料表:") + ";period:" + part("保质期:") + ";plan_storage:" + part("储藏方法:") +
                 ";prd_license_no:" + ReplaceAll(part("生产许可证编号:"), " ", "") + ";product_date_end:" + dates +
                 ";supplier:" + factory + ";";
    foodparame = ReplaceAll(foodparame, ",", "，");

    static constexpr std::array<std::string_view, 10> kLabels = {
        "厂家联系方式:", "产品标准号:", "厂名:",     "厂址:",           "食品添加剂:",
        "配料表:",       "保质期:",     "储藏方法:", "生产许可证编号:", "生产日期:"};
    // Each label's first value is read, and every "label value;" entry equal to it is removed.
    for (const std::string_view label : kLabels) {
        const std::string value = TextBetween(propsText, label, ";");
        propsText = ReplaceAll(propsText, std::string(label) + value + ";", "");
    }
}

void ParseProperties(ItemWork& item, StageContext& /*context*/) {
    // The open platform names the item's properties itself; the mobile detail stands in when it did not.
    const OpenPlatformItem* open = item.openPlatform.get();
    item.propsText =
        open && !open->properties.empty() ? OpenPlatformPropertyList(*open) : PropertyList(item.mobileText);
    // The food entries are stripped from either list, and a non-empty open-platform foodparame
    // then overwrites the field built here.
    SplitFoodFields(item.propsText, item.data.foodparame);
    if (open && !open->foodparame.empty())
        item.data.foodparame = open->foodparame;
}

}  // namespace tallowin
