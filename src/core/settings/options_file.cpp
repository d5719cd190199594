/*
 * Loading, saving and the default file all walk one table, kOptionKeys, in which each entry pairs
 * an INI key and section with a control kind and a member pointer into OptionSnapshot. A
 * compile-time check proves every member pointer has the type its control kind reads and that no
 * two entries share one, so the Flag/Number/Text accessors cannot hit the wrong variant
 * alternative. LoadOptions reads the file once and applies each entry over a copy of the current
 * snapshot. SaveOptions writes one key per call in table order, so a stop part-way leaves the
 * earlier keys on disk and their memory values updated. EnsureOptionsFile builds a fresh file from
 * the same table's default texts only when none exists.
 */
#include "settings/options_file.h"

#include <filesystem>
#include <system_error>

#include "file_write.h"
#include "platform.h"
#include "settings/ini_file.h"
#include "web/codepage.h"

namespace tallowin {

namespace {

// All DL_PIC entries come before the SAVE entry in the table, which lets DefaultOptionsText emit
// each section header just once.
constexpr std::string_view kPictures = "DL_PIC";
constexpr std::string_view kSave = "SAVE";

// Entry order is the load and save order; qcl precedes qcllr, so a save that stops on an empty
// replacement has already written qcl. The last three flag entries have inDefaultFile false and an
// empty default text.
constexpr OptionKey kOptionKeys[] = {
    {"download", kPictures, "真", OptionControl::DownloadCheckBox, &OptionSnapshot::download, "下载描述图片("},
    {"fall", kPictures, "3", OptionControl::FallComboBox, &OptionSnapshot::fall, "描述图片下载失败处理方式："},
    {"qcl", kPictures, "1", OptionControl::QclRadio, &OptionSnapshot::qcl, "去超链接"},
    {"qcllr", kPictures, "", OptionControl::QcllrEditBox, &OptionSnapshot::qcllr, "将描述中超链接替换为："},
    {"zly", kPictures, "2", OptionControl::CheckBox, &OptionSnapshot::zly,
     "自定义销售属性名超16字符之外的去掉（默认不勾选，适用天猫宝贝上传到淘宝的情况）"},
    {"xsby", kPictures, "2", OptionControl::CheckBox, &OptionSnapshot::xsby,
     "去除销售属性（默认不勾选，适用于天猫部分化妆品采集上传到C店的情况）"},
    {"bmby", kPictures, "2", OptionControl::CheckBox, &OptionSnapshot::bmby,
     "去除销售属性别名（默认不勾选，适用于天猫部分汽车用品采集上传到C店的情况）"},
    {"qccx", kPictures, "2", OptionControl::CheckBox, &OptionSnapshot::qccx,
     "去除促销表格（默认不勾选，有时会将本来需要的内容去掉，请注意）"},
    {"zdyzbb", kPictures, "2", OptionControl::CheckBox, &OptionSnapshot::zdyzbb,
     "自定义销售属性转标准属性（默认不勾选，适用个别宝贝原有自定义属性，而该类宝贝新规不支持自定义属性的情况）"},
    {"sssx", kPictures, "2", OptionControl::CheckBox, &OptionSnapshot::sssx,
     "采用最新淘宝属性匹配（默认不勾选，出现属性不全时勾选，勾选后采集时会提示登陆淘宝）"},
    {"zhj", kPictures, "", OptionControl::CheckBox, &OptionSnapshot::zhj,
     "采集折后价（默认不勾选，建议采集后自己在店铺设置活动来实现价格打折）", false},
    {"sjmx", kPictures, "", OptionControl::CheckBox, &OptionSnapshot::sjmx,
     "自动去除手机详情（默认不勾选，即便原宝贝有手机详情也去除）", false},
    {"tgycj", kPictures, "", OptionControl::CheckBox, &OptionSnapshot::tgycj, "跳过已采集的宝贝", false},
    {"type", kSave, "5", OptionControl::TypeRadio, &OptionSnapshot::type, "生成选项"},
};

// A key whose field has another type than its control holds would fail on its first load; two keys on one field
// would overwrite each other. Both stop the build instead.
constexpr bool FieldFitsControl(const OptionKey& entry) {
    // Every enumerator has a case. The return after the switch only catches a value outside the
    // enum.
    switch (entry.control) {
        case OptionControl::DownloadCheckBox:
        case OptionControl::CheckBox:
            return std::holds_alternative<bool OptionSnapshot::*>(entry.field);
        case OptionControl::FallComboBox:
        case OptionControl::QclRadio:
        case OptionControl::TypeRadio:
            return std::holds_alternative<int OptionSnapshot::*>(entry.field);
        case OptionControl::QcllrEditBox:
            return std::holds_alternative<std::string OptionSnapshot::*>(entry.field);
    }
    return false;
}

// Evaluated only at compile time: each entry is type-checked, then its field is compared against
// every earlier entry's field. Variant equality compares the alternative first, so pointers of
// different types never match.
constexpr bool FieldsFitTheirKeys() {
    for (std::size_t i = 0; i < std::size(kOptionKeys); ++i) {
        if (!FieldFitsControl(kOptionKeys[i]))
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (kOptionKeys[j].field == kOptionKeys[i].field)
                return false;
        }
    }
    return true;
}
static_assert(FieldsFitTheirKeys());

// Each control kind has its own reading rule. Most cases also mirror the result into a memory
// value (downloadDescPictures, fallText/pictureFailMode, packageLayout) so these stay in step with
// the control.
void LoadKey(const OptionKey& entry, const IniDocument& file, OptionSnapshot& options) {
    switch (entry.control) {
        case OptionControl::DownloadCheckBox:
            // A missing key falls back to the checked text, so it reads as checked; any other
            // stored text reads as unchecked.
            options.*entry.Flag() = file.Get(entry.section, entry.key, "真") == "真";
            options.downloadDescPictures = options.*entry.Flag() ? 1 : 0;
            return;
        case OptionControl::FallComboBox: {
            const std::string value = file.Get(entry.section, entry.key);
            // Worked cases: "" gives 3, "2" gives 2, "7" gives 0.
            const int fall = value.empty() ? 3 : value == "1" ? 1 : value == "2" ? 2 : value == "3" ? 3 : 0;
            if (fall == 0)
                return;  // a value edited by hand leaves the combo box as it was
            options.*entry.Number() = fall;
            // fallText is set from kFallItems so the combo box shows the item matching the number.
            options.fallText = std::string(FallTextForValue(fall));
            options.pictureFailMode = fall;
            return;
        }
        case OptionControl::QclRadio: {
            const std::string value = file.Get(entry.section, entry.key);
            // Empty and "2" both select 2. Any value other than "1", "2" or "3" (e.g. "9") falls
            // through every branch and leaves the field as it was.
            if (value.empty() || value == "2") {
                options.*entry.Number() = 2;
            } else if (value == "1") {
                options.*entry.Number() = 1;
            } else if (value == "3") {
                options.*entry.Number() = 3;
            }
            return;
        }
        case OptionControl::QcllrEditBox:
            options.*entry.Text() = file.Get(entry.section, entry.key);
            return;
        case OptionControl::CheckBox: {
            const std::string value = file.Get(entry.section, entry.key);
            // Worked cases: "1" and "x" check the box; "2" and "" leave it unchecked.
            options.*entry.Flag() = !value.empty() && value != "2";
            return;
        }
        case OptionControl::TypeRadio:
            // Only an exact "4" gives 4; "", "5" or "6" all give 5.
            options.*entry.Number() = file.Get(entry.section, entry.key) == "4" ? 4 : 5;
            options.packageLayout = options.*entry.Number();
            return;
    }
}

// Marks the outcome not saved but still carries the options updated so far, so memory values of
// keys already written survive a stop.
SaveOutcome Stopped(const OptionSnapshot& options, std::string_view message, std::string_view title = "") {
    return {false, std::string(message), std::string(title), options};
}

}  // namespace

std::span<const OptionKey> OptionKeys() {
    return kOptionKeys;
}

// Returns the 1-based position of an exact match, e.g. the second item gives 2. Any other text,
// including one typed by hand, gives 0.
int FallValueForText(std::string_view comboText) {
    for (std::size_t i = 0; i < kFallItems.size(); ++i) {
        if (kFallItems[i] == comboText)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// The inverse of FallValueForText: 0 or 4 give an empty view rather than indexing out of range.
std::string_view FallTextForValue(int value) {
    return value >= 1 && value <= 3 ? kFallItems[static_cast<std::size_t>(value) - 1] : std::string_view{};
}

std::string OptionsFolderPath(const std::string& runDirectory) {
    return runDirectory + "/options";
}

std::string OptionsFilePath(const std::string& runDirectory) {
    return OptionsFolderPath(runDirectory) + "/options.ini";
}

// The section view starts empty, so the first entry always emits a header. Output begins
// "[DL_PIC]\r\ndownload=真\r\n". Entries with inDefaultFile false are skipped, and the SAVE header
// is emitted once, before type=5.
std::string DefaultOptionsText() {
    std::string text;
    std::string_view section;
    for (const OptionKey& entry : kOptionKeys) {
        if (!entry.inDefaultFile)
            continue;
        if (entry.section != section) {
            section = entry.section;
            text += "[" + std::string(section) + "]\r\n";
        }
        text += std::string(entry.key) + "=" + std::string(entry.defaultText) + "\r\n";
    }
    return text;
}

// If exists() fails, the error_code form returns false instead of throwing, so the code goes on to
// create the folder. A create failure is reported through status and turned into the error text.
bool EnsureOptionsFile(const std::string& runDirectory, std::string* error) {
    const std::string path = OptionsFilePath(runDirectory);
    std::error_code status;
    if (std::filesystem::exists(FilePath(path), status))
        return true;
    std::filesystem::create_directories(FilePath(OptionsFolderPath(runDirectory)), status);
    if (status) {
        if (error)
            *error = "无法创建文件夹 " + OptionsFolderPath(runDirectory) + "（" + status.message() + "）";
        return false;
    }
    return WriteFileAtomically(path, Utf8ToGbk(DefaultOptionsText()), error);
}

// A missing or unreadable file gives empty values, and each LoadKey then applies its empty-value
// rule to the copy of current.
OptionSnapshot LoadOptions(const std::string& filePath, const OptionSnapshot& current) {
    const IniDocument file = ReadIniFile(filePath);
    OptionSnapshot options = current;
    for (const OptionKey& entry : kOptionKeys)
        LoadKey(entry, file, options);
    return options;
}

// options starts as a copy of controls. Its memory values change only after their key's write
// succeeds.
SaveOutcome SaveOptions(const std::string& filePath, const OptionSnapshot& controls) {
    OptionSnapshot options = controls;
    std::string error;
    // Each write reports failure through the shared error string, which failed() folds into the
    // outcome's message.
    const auto write = [&](const OptionKey& entry, std::string_view value) {
        return WriteIniString(filePath, entry.section, entry.key, value, &error);
    };
    const auto failed = [&] { return Stopped(options, "配置没有保存：" + error, "提示"); };

    for (const OptionKey& entry : kOptionKeys) {
        switch (entry.control) {
            case OptionControl::DownloadCheckBox: {
                const bool download = controls.*entry.Flag();
                if (!write(entry, download ? "真" : "假"))
                    return failed();
                options.downloadDescPictures = download ? 1 : 0;
                break;
            }
            case OptionControl::FallComboBox: {
                // The text the user sees: it may have been typed into the box.
                if (controls.fallText.empty())
                    return Stopped(options, kNoFallMessage);
                // A text typed into the box that is none of the items writes nothing.
                const int fall = FallValueForText(controls.fallText);
                // An unmatched text writes nothing and leaves pictureFailMode as controls had it,
                // then saving goes on to the next key.
                if (fall == 0)
                    break;
                if (!write(entry, std::to_string(fall)))
                    return failed();
                options.pictureFailMode = fall;
                break;
            }
            case OptionControl::QclRadio: {
                // Any number other than 1 or 2 is saved as 3, e.g. 0 becomes 3.
                const int qcl = controls.*entry.Number() == 1 ? 1 : controls.*entry.Number() == 2 ? 2 : 3;
                if (!write(entry, std::to_string(qcl)))
                    return failed();
                // The check comes after the write, so the file already holds qcl=3 while qcllr
                // keeps its old value.
                if (qcl == 3 && controls.qcllr.empty())
                    return Stopped(options, kNoReplacementMessage);
                break;
            }
            case OptionControl::QcllrEditBox:
                if (controls.qcl != 1 && controls.qcl != 2 && !write(entry, controls.*entry.Text()))
                    return failed();
                break;
            case OptionControl::CheckBox:
                // Writes "1" or "2", which LoadKey reads back as checked and unchecked.
                if (!write(entry, controls.*entry.Flag() ? "1" : "2"))
                    return failed();
                break;
            case OptionControl::TypeRadio: {
                // As on load, only 4 is kept; any other number is saved as 5.
                const int type = controls.*entry.Number() == 4 ? 4 : 5;
                if (!write(entry, std::to_string(type)))
                    return failed();
                options.packageLayout = type;
                break;
            }
        }
    }
    // Reached only when the walk finished with no stop or failed write.
    return {true, std::string(kSavedMessage), "提示", options};
}

}  // namespace tallowin
