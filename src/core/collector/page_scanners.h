#pragma once
// Scanners that give what a few lazy patterns give over whole pages and descriptions, in one pass. The patterns
// backtrack along a line for every place they could start, which grows with the square of a line's length:
// item pages and descriptions are often minified to a handful of very long lines. Each scanner is exactly its
// pattern (the script facility: letter case ignored, "." stopping at a line feed); a text that is not valid
// UTF-8, where the pattern's "." would also stop at the broken bytes, goes to the pattern itself.

#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

// A colour swatch of an item page: the sale value it stands for and its picture's address (without scheme).
inline constexpr std::string_view kSwatchPattern =
    R"re(<li data-value="(.*?)".*?>\s*?<a.*?style="background:url\((.*?(jpg|gif|png))_.*? center no-repeat;">)re";

struct Swatch {
    std::string value;    // group 1
    std::string address;  // group 2
};

std::vector<Swatch> ScanSwatches(std::string_view page);

// The description picture patterns; group 1 is the address without "http://".
enum class DescriptionPicturePattern {
    ImgTag,      // <IMG .*?src=""http://(.*?)".*?>            over the description (quotes doubled)
    WapImg,      // \<img\>http://(.*?)\<\/img\>              over the wireless description
    Background,  // background=""http://(.*?)""                 over the description
};

std::string_view PatternText(DescriptionPicturePattern pattern);

// Group 1 of every match, in text order.
std::vector<std::string> ScanDescriptionPictures(std::string_view text, DescriptionPicturePattern pattern);

// The seller id an item page names ("sellerId=…", "sellerId:'…'", "sellerId:\"…\""); "" when it names none.
std::string ShopFromPage(std::string_view pageText);

}  // namespace tallowin
