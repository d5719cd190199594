/*
 * Text helpers over UTF-8 strings: finding markers, cutting out the text between them, measuring
 * and cutting lengths by GBK byte width, and replacing, splitting, trimming and case-mapping, plus
 * a few clock texts. Every search goes through FindText, which folds case for ASCII letters only
 * and rejects any hit that would start or end inside a multi-byte character. Callers give start
 * positions as 1-based counts of GBK bytes, which OffsetOfGbkPosition turns into UTF-8 byte
 * offsets before searching. TextBetweenAll builds a pattern from its markers and hands it to the
 * pattern facility in regex.h.
 */
#include "web/text.h"


#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "web/utf8.h"
#include "web/codepage.h"
#include "web/regex.h"

namespace tallowin {
namespace {

// Maps only 'A'..'Z' to lower case; every other byte, UTF-8 lead and continuation bytes included,
// maps to itself, so folding never breaks a multi-byte character.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    }
    return table;
}
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

inline unsigned char Fold(char c) {
    return kFold[static_cast<unsigned char>(c)];
}

const std::uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Whether a character starts at byte `pos` (the end of the text counts). A stray continuation byte of invalid
// UTF-8 is a character of its own.
bool IsCharStart(std::string_view text, std::size_t pos) {
    // The start and the end of the text are always boundaries, as are ASCII bytes and lead bytes;
    // only a continuation byte needs utf8::CharacterStart to find where its character begins.
    if (pos == 0 || pos >= text.size()) {
        return true;
    }
    const auto byte = static_cast<std::uint8_t>(text[pos]);
    if (byte < 0x80 || byte >= 0xC0) {
        return true;
    }
    const auto start = static_cast<int32_t>(pos);
    return utf8::CharacterStart(Bytes(text), 0, start) == start;
}

bool IsWholeChars(std::string_view text, std::size_t pos, std::size_t length) {
    // A hit counts only when both its first byte and the byte just after it are character starts,
    // so a needle that is the tail of one character never matches.
    return IsCharStart(text, pos) && IsCharStart(text, pos + length);
}

// Without an ASCII letter, folding changes nothing, and FindText takes the plain search instead of
// the folded one.
bool HasAsciiLetter(std::string_view text) {
    for (char c : text) {
        if (Fold(c) >= 'a' && Fold(c) <= 'z') {
            return true;
        }
    }
    return false;
}

bool EqualFolded(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

std::size_t FindExact(std::string_view text, std::string_view needle, std::size_t from) {
    std::size_t pos = text.find(needle, from);
    // A hit inside a character is skipped by searching again from the next byte, not by giving up.
    while (pos != std::string_view::npos && !IsWholeChars(text, pos, needle.size())) {
        pos = text.find(needle, pos + 1);
    }
    return pos;
}

// Horspool over folded bytes: no lowered copy of the text is made.
std::size_t FindFolded(std::string_view text, std::string_view needle, std::size_t from) {
    // Needs a non-empty needle (needle[m - 1]); FindText returns before calling here when it is
    // empty.
    const std::size_t m = needle.size();
    const std::size_t n = text.size();
    std::array<std::size_t, 256> shift;
    shift.fill(m);
    // Each needle byte but the last gets the distance from its last place to the needle's end; for
    // "abc" that is 'a' 2, 'b' 1, any other byte 3. The shift is always at least 1, so the loop
    // always moves on.
    for (std::size_t i = 0; i + 1 < m; ++i) {
        shift[Fold(needle[i])] = m - 1 - i;
    }
    const unsigned char last = Fold(needle[m - 1]);
    for (std::size_t pos = from; pos + m <= n;) {
        // The window's last byte is folded before the shift lookup, so an upper-case letter in the
        // text shifts as its lower-case form does in the needle.
        const unsigned char tail = Fold(text[pos + m - 1]);
        if (tail == last && EqualFolded(text.data() + pos, needle.data(), m - 1) && IsWholeChars(text, pos, m)) {
            return pos;
        }
        pos += shift[tail];
    }
    return std::string_view::npos;
}

std::size_t FindLastOf(std::string_view text, std::string_view needle, bool ignoreCase) {
    const std::size_t m = needle.size();
    if (m == 0 || m > text.size()) {
        return std::string_view::npos;
    }
    // The decrement runs before each body, so the first position tried is size - m and the last is
    // 0; for a text of 10 bytes and a needle of 3 that is 7 down to 0.
    for (std::size_t pos = text.size() - m + 1; pos-- > 0;) {
        const bool equal = ignoreCase ? EqualFolded(text.data() + pos, needle.data(), m)
                                      : text[pos] == needle[0] && text.compare(pos, m, needle) == 0;
        if (equal && IsWholeChars(text, pos, m)) {
            return pos;
        }
    }
    return std::string_view::npos;
}

// Byte offset of a 1-based position counted in GBK bytes. A position inside a character moves on to the next
// character, since no occurrence may start inside one.
std::size_t OffsetOfGbkPosition(std::string_view text, int position) {
    if (position <= 1) {
        return 0;
    }
    const auto skip = static_cast<std::int64_t>(position) - 1;
    const std::uint8_t* s = Bytes(text);
    const auto n = static_cast<int32_t>(text.size());
    std::int64_t counted = 0;
    int32_t i = 0;
    // Each character counts as its GBK width, and one that has none (or is invalid) counts as 1.
    // The loop may overshoot `skip`: with a width-2 character first, position 2 ends past it, at
    // the same offset as position 3.
    while (i < n && counted < skip) {
        if (s[i] < 0x80) {
            ++counted;
            ++i;
            continue;
        }
        const int32_t c = utf8::Next(s, i, n);
        const int length = c < 0 ? 0 : GbkByteLength(static_cast<char32_t>(c));
        counted += length == 0 ? 1 : length;
    }
    return static_cast<std::size_t>(i);
}

// Only "?", "*" and "+" are escaped: callers write "." and "|" in markers for their pattern meaning.
std::string EscapeRepeats(std::string_view marker) {
    std::string out;
    out.reserve(marker.size() + 4);
    for (char c : marker) {
        if (c == '?' || c == '*' || c == '+') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

// Markers are stored with "#引号" standing for a double quote.
std::string WithQuotes(std::string_view marker) {
    std::string out(marker);
    if (marker.find(kQuotePlaceholder) != std::string_view::npos) {
        out = ReplaceAll(marker, kQuotePlaceholder, "\"");
    }
    return out;
}

std::tm LocalNow(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from, bool ignoreCase) {
    if (from > text.size()) {
        return std::string_view::npos;
    }
    if (needle.empty()) {
        return from;
    }
    if (ignoreCase && HasAsciiLetter(needle)) {
        return FindFolded(text, needle, from);
    }
    return FindExact(text, needle, from);
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right, int start,
                        bool caseSensitive) {
    const std::string leftMarker = WithQuotes(left);
    const std::string rightMarker = WithQuotes(right);
    // Both markers go through WithQuotes first; the right one is searched only after the left
    // one's end. An empty result means either marker is missing, or that nothing lay between them.
    const std::size_t found = FindText(text, leftMarker, OffsetOfGbkPosition(text, start), !caseSensitive);
    if (found == std::string_view::npos) {
        return {};
    }
    const std::size_t pieceStart = found + leftMarker.size();
    const std::size_t end = FindText(text, rightMarker, pieceStart, !caseSensitive);
    if (end == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(pieceStart, end - pieceStart));
}

std::string TextBetweenFrom(std::string_view text, std::string_view left, std::string_view right, int start,
                            bool ignoreCase) {
    // The flag is turned around, since TextBetween takes case sensitivity.
    return TextBetween(text, left, right, start, !ignoreCase);
}

std::string TextBefore(std::string_view text, std::string_view marker, int start, bool ignoreCase) {
    // The search starts at `start`, but the text returned always begins at offset 0.
    const std::size_t found = FindText(text, marker, OffsetOfGbkPosition(text, start), ignoreCase);
    return found == std::string_view::npos ? std::string() : std::string(text.substr(0, found));
}

std::string TextAfter(std::string_view text, std::string_view marker, bool ignoreCase) {
    // Uses the last occurrence, so everything after the final marker is returned.
    const std::size_t found = FindLastOf(text, marker, ignoreCase);
    return found == std::string_view::npos ? std::string() : std::string(text.substr(found + marker.size()));
}

std::string TextBetweenOpenEnded(std::string_view text, std::string_view left, std::string_view right) {
    // An empty right marker means "to the end" and an empty left one "from the beginning"; each
    // side uses only its first occurrence.
    if (right.empty()) {
        const std::size_t found = FindText(text, left);
        return found == std::string_view::npos ? std::string() : std::string(text.substr(found + left.size()));
    }
    if (!left.empty()) {
        const std::size_t found = FindText(text, left);
        if (found == std::string_view::npos) {
            return {};
        }
        const std::size_t pieceStart = found + left.size();
        const std::size_t end = FindText(text, right, pieceStart);
        return end == std::string_view::npos ? std::string() : std::string(text.substr(pieceStart, end - pieceStart));
    }
    const std::size_t end = FindText(text, right);
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end));
}

int TextBetweenAll(std::string_view text, std::string_view left, std::string_view right, std::vector<std::string>& out,
                   int maxLength, std::string_view prefix, std::string_view suffix, bool keepLeft, bool keepRight) {
    out.clear();
    RegexObjectEx search;
    // Search runs with its default flags, case ignored, multi-line and global. Since "." in that
    // facility stops at a line feed, a piece never spans lines, and the lazy group makes each
    // piece run only up to the nearest right marker after its left one.
    if (!search.Search(EscapeRepeats(left) + "(.*?)" + EscapeRepeats(right), text)) {
        return 0;
    }
    const int count = search.MatchCount();
    for (int i = 1; i <= count; ++i) {
        const std::string piece = search.SubMatchText(i, 1);
        // The length limit counts GBK bytes; a piece that is too long is dropped, so the count
        // returned can be less than MatchCount.
        if (maxLength > 0 && TextByteLength(piece) > maxLength) {
            continue;
        }
        std::string entry;
        entry.reserve(left.size() + prefix.size() + piece.size() + suffix.size() + right.size());
        if (keepLeft) {
            // The marker is appended as given, not the text it matched in the page.
            entry.append(left);
        }
        entry.append(prefix).append(piece).append(suffix);
        if (keepRight) {
            entry.append(right);
        }
        out.push_back(std::move(entry));
    }
    return static_cast<int>(out.size());
}

int TextByteLength(std::string_view text) {
    const std::uint8_t* s = Bytes(text);
    const auto n = static_cast<int32_t>(text.size());
    std::int64_t bytes = 0;
    int32_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++bytes;
            ++i;
            continue;
        }
        const int32_t c = utf8::Next(s, i, n);
        const int length = c < 0 ? 0 : GbkByteLength(static_cast<char32_t>(c));
        // The same width rule as OffsetOfGbkPosition, so a length from here and a position given
        // to TextBetween count the same way.
        bytes += length == 0 ? 1 : length;
    }
    return static_cast<int>(bytes);
}

std::string CutToGbkBytes(std::string_view text, int maxBytes) {
    if (maxBytes <= 0) {
        return {};
    }
    const std::uint8_t* s = Bytes(text);
    const auto n = static_cast<int32_t>(text.size());
    int counted = 0;
    int32_t i = 0;
    while (i < n) {
        // The character is read into `next` first, so that `i` moves only once the whole character
        // fits and a cut never splits one. With two width-2 characters and maxBytes 3, the first
        // fits (2), the second would make 4, and only the first is returned.
        int32_t next = i;
        const int32_t c = utf8::Next(s, next, n);
        const int length = c < 0 ? 0 : GbkByteLength(static_cast<char32_t>(c));
        const int width = length == 0 ? 1 : length;
        if (counted + width > maxBytes) {
            break;
        }
        counted += width;
        i = next;
    }
    return std::string(text.substr(0, static_cast<std::size_t>(i)));
}

std::string Trim(std::string_view text) {
    // Only the ASCII space and U+3000 (these three bytes) are removed; tabs and line breaks stay.
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    bool trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        if (text.front() == ' ') {
            text.remove_prefix(1);
            trimmed = true;
        } else if (text.starts_with(kIdeographicSpace)) {
            text.remove_prefix(kIdeographicSpace.size());
            trimmed = true;
        }
    }
    trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        if (text.back() == ' ') {
            text.remove_suffix(1);
            trimmed = true;
        } else if (text.ends_with(kIdeographicSpace)) {
            text.remove_suffix(kIdeographicSpace.size());
            trimmed = true;
        }
    }
    return std::string(text);
}

namespace {
std::string Replace(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase) {
    // An empty `from` would be found at every position without moving on, so the text comes back
    // as it is.
    if (from.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t found = FindText(text, from, 0, ignoreCase); found != std::string_view::npos;
         found = FindText(text, from, copied, ignoreCase)) {
        out.append(text.substr(copied, found - copied));
        out.append(to);
        // The next search starts after the replaced stretch, so replacements never overlap and
        // inserted text is never searched again.
        copied = found + from.size();
    }
    out.append(text.substr(copied));
    return out;
}
}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    return Replace(text, from, to, false);
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to) {
    return Replace(text, from, to, true);
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(Fold(c));
    }
    return out;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - ('a' - 'A'));
        }
    }
    return out;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    // With no separator the whole text is one piece; otherwise n separators give n + 1 pieces,
    // empty ones kept, so "a,,b" on "," gives "a", "", "b".
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t pieceStart = 0;
    for (std::size_t found = FindText(text, separator); found != std::string_view::npos;
         found = FindText(text, separator, pieceStart)) {
        pieces.emplace_back(text.substr(pieceStart, found - pieceStart));
        pieceStart = found + separator.size();
    }
    pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

std::string UnixTimeText(bool secondsOnly) {
    const auto now = std::chrono::system_clock::now();
    const std::tm local = LocalNow(now);
    // The local wall clock read as if it were UTC, less eight hours: Unix time of a clock set to UTC+8.
    const std::int64_t seconds = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                               static_cast<unsigned>(local.tm_mday)) *
                                     86400 +
                                 local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - 8 * 3600;
    // For a local wall clock of 1970-01-01 08:00:00 this gives 0 + 28800 - 28800 = 0.
    if (secondsOnly) {
        return std::to_string(seconds);
    }
    // The milliseconds come from the system clock itself, and are added to seconds that may not be
    // true Unix time.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return std::to_string(seconds * 1000 + millis);
}

std::string DateText(int year, int month, int day) {
    char buffer[48];
    // Month and day are padded to two digits, the year is printed as it is; the buffer holds any
    // three ints with their dashes.
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d", year, month, day);
    return buffer;
}

std::string NowText() {
    return NowText(LocalNow(std::chrono::system_clock::now()));
}

std::string NowText(const std::tm& local) {
    std::string out = std::to_string(local.tm_year + 1900) + "年" + std::to_string(local.tm_mon + 1) + "月" +
                      std::to_string(local.tm_mday) + "日";
    // Trailing parts that are zero are left out, and none is padded: 9:00:00 ends at "9时", 0:30:00
    // ends at "0时30分", and midnight gives the date alone.
    if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0) {
        return out;
    }
    out += std::to_string(local.tm_hour) + "时";
    if (local.tm_min == 0 && local.tm_sec == 0) {
        return out;
    }
    out += std::to_string(local.tm_min) + "分";
    if (local.tm_sec == 0) {
        return out;
    }
    return out + std::to_string(local.tm_sec) + "秒";
}

}  // namespace tallowin
