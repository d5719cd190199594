#pragma once
// Code pages at the edges of the program. Inside, text is UTF-8; GBK exists only in the files we
// write or read (package, options file, list file), in GBK-declared pages and in MD5 inputs.

#include <string>
#include <string_view>

namespace tallowin {

// A page as it arrives: zero bytes become spaces; a page that declares charset="gbk or charset=GBK is
// converted from GBK, every other page is taken as UTF-8 (invalid sequences become U+FFFD).
std::string DecodePage(std::string_view bytes);

// GBK bytes to UTF-8 text; undecodable bytes become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 text to GBK bytes; characters GBK cannot hold become `replacement`.
std::string Utf8ToGbk(std::string_view utf8, char replacement = '?');
// Whether every character of the text has a GBK form.
bool FitsGbk(std::string_view utf8);
// Bytes taken as UTF-8; invalid sequences become U+FFFD and the text ends at the first zero byte.
std::string Utf8BytesToText(std::string_view bytes);
// UTF-16LE bytes to UTF-8 text, ending at the first zero character.
std::string Utf16LeBytesToText(std::string_view bytes);
// Big5 bytes to UTF-8 text in simplified characters; the text ends at the first character GBK cannot hold.
std::string Big5ToSimplified(std::string_view big5);

// JavaScript string-literal escapes, then %uXXXX and %XX, as the browser's unescape does.
// "\u4e2d" gives 中. Returns "" when the text could not be a script string literal.
std::string UnescapeJs(std::string_view text);

}  // namespace tallowin
