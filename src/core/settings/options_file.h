#pragma once
// The options file: run directory + "/options/options.ini", a GBK INI file written key by key.
// Every key is listed once in OptionKeys(), with its field in OptionSnapshot; loading, saving and the settings tab
// walk that table.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "settings/options.h"

namespace tallowin {

enum class OptionControl {
    DownloadCheckBox,  // "真"/"假"; a missing key reads as "真"
    FallComboBox,      // "1".."3"; empty selects 3; anything else leaves the combo box as it was
    QclRadio,          // "1".."3"; empty selects 2; anything else leaves the buttons as they were
    QcllrEditBox,      // loaded as is; written only when qcl is saved as "3"
    CheckBox,          // "1" checked, "2" unchecked; loading checks when not empty and not "2"
    TypeRadio,         // "4" selects 4.X, anything else 5.X
};

// The snapshot's field a key loads into and saves from: a check box's state, a selection's number or a box's text.
using OptionField = std::variant<bool OptionSnapshot::*, int OptionSnapshot::*, std::string OptionSnapshot::*>;

struct OptionKey {
    std::string_view key;
    std::string_view section;
    std::string_view defaultText;  // the value in the default file; empty for keys it does not hold
    OptionControl control;
    OptionField field;          // of the type its control holds (checked when the table is compiled)
    std::string_view label;     // the control's text on the settings tab
    bool inDefaultFile = true;  // zhj, sjmx and tgycj came later: a fresh file lacks them and the first save adds them

    // The field of a check box (download and the plain ones), of a selection (fall, qcl, type) or of a text box.
    bool OptionSnapshot::*Flag() const { return std::get<bool OptionSnapshot::*>(field); }
    int OptionSnapshot::*Number() const { return std::get<int OptionSnapshot::*>(field); }
    std::string OptionSnapshot::*Text() const { return std::get<std::string OptionSnapshot::*>(field); }
};

// Every key in load and save order: download, fall, qcl, qcllr, zly, xsby, bmby, qccx, zdyzbb, sssx, zhj, sjmx,
// tgycj, type.
std::span<const OptionKey> OptionKeys();

// The three texts of the failure-handling combo box, for the values 1, 2 and 3.
inline constexpr std::array<std::string_view, 3> kFallItems = {"保持不变", "删除图片", "重新下载 仍失败删除"};
// 1..3 for one of kFallItems, 0 for any other text.
int FallValueForText(std::string_view comboText);
// kFallItems[value - 1], or "" outside 1..3.
std::string_view FallTextForValue(int value);

// run directory + "/options/options.ini" and its folder.
std::string OptionsFolderPath(const std::string& runDirectory);
std::string OptionsFilePath(const std::string& runDirectory);

// The text of a fresh options file (UTF-8; "\r\n" after every line).
std::string DefaultOptionsText();

// Start-up: when the file is missing, creates the folder and writes the default text (GBK). An existing file is
// never touched. False with `error` when the folder or file could not be made; the caller goes on with defaults.
bool EnsureOptionsFile(const std::string& runDirectory, std::string* error = nullptr);

// The control states and the three memory values after loading `file` over `current`. Keys with an unknown value
// (fall, qcl) leave their part of `current` as it was. A missing file reads as every key missing.
OptionSnapshot LoadOptions(const std::string& filePath, const OptionSnapshot& current);

// What "保存配置" shows and what it leaves in memory.
struct SaveOutcome {
    bool saved = false;      // every key up to the end was written
    std::string message;     // "已经保存！", one of the two stop messages, or the reason a write failed
    std::string title;       // "提示", or "" for the message box's default title
    OptionSnapshot options;  // `controls` with downloadDescPictures, pictureFailMode and packageLayout as now held
};

inline constexpr std::string_view kSavedMessage = "已经保存！";
inline constexpr std::string_view kNoFallMessage = "请设置图片下载失败处理方式";
inline constexpr std::string_view kNoReplacementMessage = "请填写待替换链接！";

// Writes the controls key by key in table order, stopping at an empty combo box text or an empty replacement box
// (qcl 3) with the keys before the stop written, and stopping at the first write that fails (saved false, title
// "提示", message naming the file). Memory values are updated as their keys are written.
SaveOutcome SaveOptions(const std::string& filePath, const OptionSnapshot& controls);

}  // namespace tallowin
