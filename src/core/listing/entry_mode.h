#pragma once
// The entry modes and the texts and rules of the address box around them. The window holds the state
// (mode, pastedAddresses, the box's text); these functions decide what it becomes.

#include <string>
#include <string_view>

namespace tallowin {

enum class EntryMode { Single, List, Shop };

// "单品", "列表", "店铺"
std::string_view EntryModeText(EntryMode mode);

// The box's hint in each mode: "请粘贴宝贝地址，双击可粘贴多个宝贝地址！", "请粘贴列表地址", "请粘贴店铺地址".
std::string_view AddressHint(EntryMode mode);
// Shown in single mode while pastedAddresses holds addresses.
inline constexpr std::string_view kPastedMarker = "已粘贴多行地址";
// The label left of the box: "宝贝地址：", "列表地址：", "店铺地址：".
std::string_view AddressLabel(EntryMode mode);
inline constexpr std::string_view kStartupAddressLabel = "商品地址：";

// The one-line description in the mode banner.
std::string_view ModeBannerText(EntryMode mode);
inline constexpr std::string_view kSettingsBannerText = "可以对采集的一些信息进行设置";
inline constexpr std::string_view kHelpBannerText = "";

// The box's text after choosing `chosen` while `current` is the mode: unchanged when the mode stays, else the
// hint of the new mode (single mode: kPastedMarker when pastedAddresses is not empty).
std::string AddressTextAfterModeChange(EntryMode current, EntryMode chosen, std::string_view boxText,
                                       std::string_view pastedAddresses);
// Whether pressing the left mouse button in the box empties it: only when it shows one of the three hints.
bool ClickEmptiesAddressBox(std::string_view boxText);
// The box's text when it loses the focus: its text, or the current mode's hint (kPastedMarker in single mode when
// pastedAddresses is not empty) when it is empty.
std::string AddressTextOnFocusLost(EntryMode mode, std::string_view boxText, std::string_view pastedAddresses);

// MultiAddressWindow
inline constexpr std::string_view kMultiAddressCaption = "请按照提示输入";
inline constexpr std::string_view kMultiAddressInstruction = "请输入宝贝连接,每行一个，必须要加http://";
// "如：http://" + taobaoItemHost + "/item.htm?id=87654321"
std::string MultiAddressExample(std::string_view taobaoItemHost);
// "当前共：[" + n + "]行", n = the number of parts of the text split at "\r\n".
std::string LineCounterText(std::string_view text);
// "确定保存": trimmed, one leading and one trailing "\r\n" dropped, blank lines removed. The result becomes
// pastedAddresses; when it is not empty the box shows kPastedMarker.
std::string CleanPastedAddresses(std::string_view text);

}  // namespace tallowin
