#pragma once
// The fixed texts of a collection run: messages, questions and the save-path hint.

#include <string_view>

namespace tallowin {

inline constexpr std::string_view kMessageTitle = "提示";
inline constexpr std::string_view kCsvFilterName = "逗号分隔符文件(*.csv)";
inline constexpr std::string_view kBadFileNameMessage = "请检查文件名是否正确！";
inline constexpr std::string_view kRowLimitMessage = "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！";
inline constexpr std::string_view kDefaultFolderName = "Qiruvo生成数据包";
inline constexpr std::string_view kPreparingMessage = "  准备开始采集宝贝……\r\n";

inline constexpr std::string_view kStopQuestionTitle = "是否将已完成的宝贝生成数据包！";
inline constexpr std::string_view kStopQuestionText =
    "点< 是 >---中止并将已完成的宝贝生成数据包！\r\n\r\n点< 否 >---直接中止！\r\n\r\n点<取消>---不中止返回继续处理！";

inline constexpr std::string_view kPauseCaption = "暂停";
inline constexpr std::string_view kContinueCaption = "继续";

// When the package could not be written (the success line " 文件写成功！" belongs to a write that happened).
inline constexpr std::string_view kPackageNotWrittenMessage = "数据包没有写成功，已采集的宝贝仍保留在列表中。";

// The save path cannot take the package: the reason follows on the next line.
inline constexpr std::string_view kPathRefusedMessage = "数据包不能保存到这个位置，没有开始采集：";

// A list with no row that has an item number: no run starts.
inline constexpr std::string_view kNoRowsMessage = "列表中没有可采集的宝贝（没有带宝贝ID的行），没有开始采集。";

// A block page paused the run: the window's message, after "淘宝返回了" and the kind of page.
inline constexpr std::string_view kBlockedMessageTail =
    "，运行已暂停，这个宝贝已放回队列。\n请在打开的登录窗口中登录（或完成验证），然后点“继续”。";

inline constexpr int kWorkerCount = 5;
inline constexpr int kRowLimit = 1000;

}  // namespace tallowin
