#pragma once
// Code pages at the edges of the program. Inside, text is UTF-8; GBK exists only in the files we
// write or read (package, options file, list file), in GBK-declared pages and in MD5 inputs.

#include <string>
#include <string_view>

namespace tallowin {

// A page as it arrives: zero bytes become spaces; a page that declares charset="gbk or charset=GBK is
// converted from GBK, every other page is taken as UTF-8 (invalid sequences become U+FFFD). Takes the bytes
// so that a caller who moves them in holds no second copy: a valid UTF-8 page keeps its buffer.
std::string DecodePage(std::string bytes);

// GBK bytes to UTF-8 text; undecodable bytes become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 text to GBK bytes; characters GBK cannot hold become `replacement`.
std::string Utf8ToGbk(std::string_view utf8, char replacement = '?');
// Whether every character of the text has a GBK form.
bool FitsGbk(std::string_view utf8);
// Bytes the code point takes in GBK: 1 (ASCII), 2, or 0 when GBK has no form for it.
int GbkByteLength(char32_t codePoint);
// Bytes taken as UTF-8; invalid sequences become U+FFFD and the text ends at the first zero byte.
std::string Utf8BytesToText(std::string_view bytes);
// UTF-16 code units to UTF-8 text; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);
// UTF-16LE bytes to UTF-8 text, ending at the first zero character.
std::string Utf16LeBytesToText(std::string_view bytes);
// Big5 bytes (code page 950, up to the first zero byte) to UTF-8 text in simplified characters. A character
// GBK cannot hold stays as it is; it becomes "?" only where the text is written as GBK.
std::string Big5ToSimplified(std::string_view big5);

// JavaScript string-literal escapes, then %uXXXX and %XX, as the browser's unescape does.
// "\u4e2d" gives 中; %XX gives the Latin-1 character XX, as in a browser. "\r\n" pairs survive; a line break
// that would end the script literal (a lone CR or LF, unless the text starts with CR, which drops every CR)
// and a trailing lone backslash make the text no literal at all: the result is then "".
std::string UnescapeJs(std::string_view text);

}  // namespace tallowin
