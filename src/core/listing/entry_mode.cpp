/*
 * Maps each entry mode to its texts and decides what the address box shows when the mode changes,
 * the box is clicked or it loses the focus. TextsOf is the one table the four getters read.
 * ModeText adds the single-mode rule that pasted addresses replace the hint with kPastedMarker,
 * and both AddressTextAfterModeChange and AddressTextOnFocusLost fall back to it. The
 * multi-address window's helpers build its example line, count its lines and clean its text before
 * it becomes pastedAddresses.
 */
#include "listing/entry_mode.h"

#include "web/regex.h"
#include "web/text.h"

namespace tallowin {

namespace {

// The four texts of one mode as views of string literals, so the views the getters return stay
// valid for the whole run.
struct ModeTexts {
    std::string_view text;
    std::string_view hint;
    std::string_view label;
    std::string_view banner;
};

// Any value that is neither List nor Shop, Single included, falls out of the switch to kSingle.
const ModeTexts& TextsOf(EntryMode mode) {
    static constexpr ModeTexts kSingle{"单品", "请粘贴宝贝地址，双击可粘贴多个宝贝地址！", "宝贝地址：",
                                       "【单个模式】 就是指定采集一个宝贝 粘贴该宝贝地址即可进行采集 可以添加多个"};
    static constexpr ModeTexts kList{"列表", "请粘贴列表地址", "列表地址：",
                                     "【列表模式】 就是采集某个店铺的一个分类 粘贴分类的网页地址即可进行采集"};
    static constexpr ModeTexts kShop{"店铺", "请粘贴店铺地址", "店铺地址：",
                                     "【店铺模式】 就是采集整个店铺的所有宝贝 粘贴店铺的首页地址即可进行采集"};
    switch (mode) {
        case EntryMode::List:
            return kList;
        case EntryMode::Shop:
            return kShop;
        case EntryMode::Single:
            break;
    }
    return kSingle;
}

// Only single mode looks at pastedAddresses: (Single, "a") gives kPastedMarker, while (List, "a")
// gives the list hint.
std::string ModeText(EntryMode mode, std::string_view pastedAddresses) {
    if (mode == EntryMode::Single && !pastedAddresses.empty())
        return std::string(kPastedMarker);
    return std::string(AddressHint(mode));
}

}  // namespace

std::string_view EntryModeText(EntryMode mode) {
    return TextsOf(mode).text;
}
std::string_view AddressHint(EntryMode mode) {
    return TextsOf(mode).hint;
}
std::string_view AddressLabel(EntryMode mode) {
    return TextsOf(mode).label;
}
std::string_view ModeBannerText(EntryMode mode) {
    return TextsOf(mode).banner;
}

std::string AddressTextAfterModeChange(EntryMode current, EntryMode chosen, std::string_view boxText,
                                       std::string_view pastedAddresses) {
    // Picking the mode already in force keeps whatever the user typed or pasted.
    if (current == chosen)
        return std::string(boxText);
    return ModeText(chosen, pastedAddresses);
}

// All three hints are compared, not only the current mode's, so a hint left over from another mode
// is emptied too; kPastedMarker is not among them, so a click keeps it.
bool ClickEmptiesAddressBox(std::string_view boxText) {
    for (const EntryMode mode : {EntryMode::Single, EntryMode::List, EntryMode::Shop}) {
        if (boxText == AddressHint(mode))
            return true;
    }
    return false;
}

std::string AddressTextOnFocusLost(EntryMode mode, std::string_view boxText, std::string_view pastedAddresses) {
    // Only a truly empty box gets the hint back; a box holding only blanks is kept as it is.
    if (!boxText.empty())
        return std::string(boxText);
    return ModeText(mode, pastedAddresses);
}

std::string MultiAddressExample(std::string_view taobaoItemHost) {
    return "如：http://" + std::string(taobaoItemHost) + "/item.htm?id=87654321";
}

std::string LineCounterText(std::string_view text) {
    // An empty text counts 0 lines, whatever part count the split would give for it.
    const std::size_t lines = text.empty() ? 0 : SplitText(text, "\r\n").size();
    return "当前共：[" + std::to_string(lines) + "]行";
}

std::string CleanPastedAddresses(std::string_view text) {
    std::string cleaned = Trim(text);
    if (cleaned.starts_with("\r\n"))
        cleaned.erase(0, 2);
    if (cleaned.ends_with("\r\n"))
        cleaned.erase(cleaned.size() - 2);
    RegexObjectEx blankLines;
    // The pattern runs from the line feed ending one line to the carriage return ending the next
    // blank one, so removing the matches joins the lines around a blank line: "a\r\n\r\nb" loses
    // "\n\r" and becomes "a\r\nb".
    if (blankLines.Search(R"(\n\s*\r)", cleaned) && blankLines.MatchCount() > 0)
        cleaned = blankLines.Replace("");
    return cleaned;
}

}  // namespace tallowin
