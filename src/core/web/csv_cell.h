#pragma once
// One cell of CSV text, as every file of the program writes and reads it (the packages, the reports): a value that
// holds a comma, a quote or a line break is enclosed in quotes, each quote inside doubled.

#include <cstddef>
#include <string>
#include <string_view>

namespace tallowin {

// The value holds a character that only a quoted cell can hold.
bool CsvNeedsQuotes(std::string_view value);

// Appends `value` as one cell: enclosed in `quote` when it needs it or `alwaysQuote`, its quotes doubled. The
// records the workers build enclose theirs in a mark of their own instead of a quote.
void AppendCsvCell(std::string& out, std::string_view value, bool alwaysQuote = false, std::string_view quote = "\"");
std::string CsvCell(std::string_view value);

// Appends the value a quoted cell holds between its quotes: each pair of quotes is one quote (a quote alone stays).
void AppendCsvUnquoted(std::string& out, std::string_view inside);
std::string CsvUnquoted(std::string_view inside);

// Reads the cell that begins at `at` into `value` and moves `at` to what ends it: a comma, "\r", "\n" or the end of
// the text. False when its quotes are not well formed (a quote inside an unquoted cell, no closing quote, or
// anything but a comma or a line break after it).
bool ReadCsvCell(std::string_view text, std::size_t& at, std::string& value);

}  // namespace tallowin
