#pragma once
// What the code-page functions take from the system's converters: ICU on Linux (codepage_icu.cpp), the Windows
// code-page functions on Windows (codepage_win.cpp). Everything else of codepage.h is our own code, the same on
// both, and the tables of the two are proven equal by the Windows stage of the tests.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowin::system_codepage {

// For every BMP code point: 2 when code page 936 has a two-byte form that reads back as the same character, else
// 0. ASCII is filled in by the caller.
void FillGbkLengths(std::array<std::uint8_t, 0x10000>& length);

// GBK bytes to UTF-8; each undecodable piece becomes U+FFFD. "" when the converter is missing.
std::string GbkToUtf8(std::string_view gbk);

// UTF-16 units that all have a GBK form (or are the ASCII `replacement`) to GBK bytes.
std::string Utf16ToGbk(std::u16string_view units);

// Big5 bytes (code page 950) to UTF-16, then traditional characters to simplified ones.
std::u16string Big5ToSimplifiedUnits(std::string_view big5);

// A code point's simple case folding, which puts every character of one caseless set on the same one.
char32_t FoldCase(char32_t c);

}  // namespace tallowin::system_codepage
