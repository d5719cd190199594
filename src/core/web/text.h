#pragma once
// Extraction between markers, trimming, GBK byte counting and time texts.
// Texts are UTF-8. Positions and lengths that the marketplace's pages force us to count
// (start positions, cut lengths, TextByteLength) count GBK bytes: an ASCII character is one byte,
// a character GBK can hold is two, a character GBK cannot hold counts as one ("?").

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

// The "#引号" placeholder inside a marker stands for one double quote.
inline constexpr std::string_view kQuotePlaceholder = "#引号";

// Text between the first `left` at or after `start` and the first `right` after it. Ignores ASCII letter case
// unless `caseSensitive`.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right, int start = 1,
                        bool caseSensitive = false);
// The same piece as TextBetween; the flag has the opposite sense and default.
std::string TextBetweenFrom(std::string_view text, std::string_view left, std::string_view right, int start = 1,
                            bool ignoreCase = false);
// From the beginning up to the first `marker` at or after `start`.
std::string TextBefore(std::string_view text, std::string_view marker, int start = 1, bool ignoreCase = false);
// Everything after the last occurrence of `marker`.
std::string TextAfter(std::string_view text, std::string_view marker, bool ignoreCase = false);
// Case-sensitive; either marker may be empty (see the implementation for the three cases).
std::string TextBetweenOpenEnded(std::string_view text, std::string_view left, std::string_view right);
// Every shortest piece between the markers on one line, letter case ignored; returns how many entries went into
// `out`. Markers are pattern text in which only "?", "*" and "+" stand for themselves ("." and "|" keep their
// pattern meaning): never pass page text as a marker. Pieces longer than `maxLength` GBK bytes are skipped.
int TextBetweenAll(std::string_view text, std::string_view left, std::string_view right, std::vector<std::string>& out,
                   int maxLength = 0, std::string_view prefix = "", std::string_view suffix = "", bool keepLeft = false,
                   bool keepRight = false);

// Length in GBK bytes.
int TextByteLength(std::string_view text);
// The longest prefix of at most `maxBytes` GBK bytes that does not split a character.
std::string CutToGbkBytes(std::string_view text, int maxBytes);
// Removes the ASCII space and the full-width space U+3000 at both ends; nothing else.
std::string Trim(std::string_view text);
// Every occurrence replaced, letter case significant.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// Every occurrence replaced, ASCII letter case ignored when finding `from`.
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to);
// Byte offset of `needle` in `text` at or after byte `from`, ASCII case folded when `ignoreCase`; npos when absent.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0, bool ignoreCase = false);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
// Splits at every occurrence of `separator`; an empty text gives one empty piece.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

// Seconds (or milliseconds) since 1970-01-01 08:00:00 on the local clock, i.e. Unix time of a UTC+8 clock.
std::string UnixTimeText(bool secondsOnly = false);
// 2013-03-05
std::string DateText(int year, int month, int day);
// 2014年5月1日9时5分7秒; drops the seconds when 0, the minutes too when both are 0, the time part at midnight.
std::string NowText();
std::string NowText(const std::tm& local);

}  // namespace tallowin
