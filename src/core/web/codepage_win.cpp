#ifdef _WIN32

#include <windows.h>

#include <climits>
#include <memory>

#include "web/codepage_system.h"

namespace tallowin::system_codepage {
namespace {

constexpr UINT kGbk = 936;
constexpr UINT kBig5 = 950;
constexpr char16_t kNone = 0xFFFF;

// Every two-byte sequence of code page 936 (lead 0x81-0xFE, trail 0x40-0xFE without 0x7F) and the two single
// bytes above ASCII, read once by the system; the decoding below then splits a text into pieces the way ICU does,
// so that the two builds decode every byte sequence alike.
struct DecodeTable {
    std::unique_ptr<char16_t[]> pairs{new char16_t[0x10000]};
    char16_t single80 = kNone;
    char16_t singleFF = kNone;

    DecodeTable() {
        for (unsigned pair = 0; pair < 0x10000; ++pair) {
            pairs[pair] = kNone;
            const unsigned lead = pair >> 8;
            const unsigned trail = pair & 0xFF;
            if (lead < 0x81 || lead > 0xFE || !IsTrail(static_cast<unsigned char>(trail)))
                continue;
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t unit = 0;
            if (MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, 2, &unit, 1) == 1)
                pairs[pair] = static_cast<char16_t>(unit);
        }
        single80 = Single('\x80');
        singleFF = Single('\xFF');
        // Code page 936 gives the lone 0xFF U+F8F5 (as ICU does); Wine's table of it lacks that one byte.
        if (singleFF == kNone)
            singleFF = u'\uF8F5';
    }

    static bool IsTrail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

    static char16_t Single(char byte) {
        wchar_t unit = 0;
        return MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, &byte, 1, &unit, 1) == 1 ? static_cast<char16_t>(unit)
                                                                                        : kNone;
    }
};

const DecodeTable& Table() {
    static const DecodeTable table;
    return table;
}

void AppendUtf8(std::string& out, char16_t unit) {
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

}  // namespace

void FillGbkLengths(std::array<std::uint8_t, 0x10000>& length) {
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const wchar_t unit = static_cast<wchar_t>(c);
        char bytes[4];
        BOOL usedDefault = FALSE;
        const int n =
            WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, sizeof bytes, nullptr, &usedDefault);
        wchar_t back = 0;
        const bool roundTrip = n == 2 && !usedDefault &&
                               MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, 2, &back, 1) == 1 && back == unit;
        length[c] = roundTrip ? 2 : 0;
    }
}

// A lead byte followed by a byte that cannot be a trail gives U+FFFD for the lead alone, and the next byte is read
// afresh; a valid pair that maps to nothing gives one U+FFFD for both bytes.
std::string GbkToUtf8(std::string_view gbk) {
    const DecodeTable& table = Table();
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        char16_t unit = kNone;
        if (byte < 0x80) {
            unit = byte;
            ++i;
        } else if (byte == 0x80 || byte == 0xFF) {
            unit = byte == 0x80 ? table.single80 : table.singleFF;
            ++i;
        } else if (i + 1 < gbk.size() && DecodeTable::IsTrail(static_cast<unsigned char>(gbk[i + 1]))) {
            unit = table.pairs[(byte << 8) | static_cast<unsigned char>(gbk[i + 1])];
            i += 2;
        } else {
            ++i;
        }
        AppendUtf8(out, unit == kNone ? u'\uFFFD' : unit);
    }
    return out;
}

std::string Utf16ToGbk(std::u16string_view units) {
    if (units.empty() || units.size() > static_cast<std::size_t>(INT_MAX / 2 - 1))
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
    const int count = static_cast<int>(units.size());
    std::string out(units.size() * 2, '\0');
    const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, count, out.data(), static_cast<int>(out.size()),
                                      nullptr, nullptr);
    if (n <= 0)
        return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The system's own mapping of traditional to simplified characters, as LCMapString gives it.
std::u16string Big5ToSimplifiedUnits(std::string_view big5) {
    const int size = static_cast<int>(big5.size());
    const int length = MultiByteToWideChar(kBig5, 0, big5.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring traditional(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(kBig5, 0, big5.data(), size, traditional.data(), length);
    std::wstring simplified(traditional.size(), L'\0');
    const int mapped = LCMapStringEx(L"zh-CN", LCMAP_SIMPLIFIED_CHINESE, traditional.data(), length, simplified.data(),
                                     length, nullptr, nullptr, 0);
    const std::wstring& result = mapped == length ? simplified : traditional;
    return std::u16string(reinterpret_cast<const char16_t*>(result.data()), result.size());
}

// No folding function here: upper case then lower case puts a caseless set on one character (ς and σ both on σ),
// as folding does for the BMP; characters above it keep their case.
char32_t FoldCase(char32_t c) {
    if (c > 0xFFFF)
        return c;
    wchar_t unit = static_cast<wchar_t>(c);
    wchar_t upper = unit;
    wchar_t lower = unit;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1, nullptr, nullptr, 0) != 1 ||
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &upper, 1, &lower, 1, nullptr, nullptr, 0) != 1)
        return c;
    // A pair of surrogate halves never comes here; a lone one maps to itself.
    return static_cast<char32_t>(lower);
}

}  // namespace tallowin::system_codepage

#endif
