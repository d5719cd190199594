#pragma once
// The item list file ("宝贝列表文件(*.txt)"): GBK text, one row per line as
// title "||" id "||" price "||" address, lines separated by "\r\n", the whole text trimmed at both ends.

#include <string>
#include <string_view>
#include <vector>

#include "listing/item_row.h"

namespace tallowin {

inline constexpr std::string_view kListFileFilter = "宝贝列表文件(*.txt)";
inline constexpr std::string_view kListExportedMessage = "宝贝列表已经成功导出！";
inline constexpr std::string_view kListImportedMessage = "已经成功导入宝贝列表！";
inline constexpr std::string_view kListImportedTitle = "温馨提示：";

// The file's bytes (GBK; characters GBK cannot hold become "?").
std::string ListFileBytes(const std::vector<ItemRow>& rows);
// Rows of a file's bytes: a line with exactly four "||"-separated parts is a row, every other line is skipped.
// The last line is read whether or not a line break ends it. `skippedLines` (when given) counts the skipped lines
// that held anything but blanks.
std::vector<ItemRow> ParseListFile(std::string_view gbkBytes, int* skippedLines = nullptr);

// Writes the file whole (temporary file, then rename). False with a one-line reason when it failed.
bool WriteListFile(const std::string& path, const std::vector<ItemRow>& rows, std::string* error = nullptr);
// False with a one-line reason when the file could not be read; `rows` is then left empty.
bool ReadListFile(const std::string& path, std::vector<ItemRow>& rows, std::string* error = nullptr,
                  int* skippedLines = nullptr);

// The log message (without the time stamp) for lines that were not rows.
std::string SkippedLinesMessage(int lines);

}  // namespace tallowin
