/*
 * Builds the item page's picture markup and the description HTML from an item number alone,
 * choosing picture types and special cases from MarketMix of that number. MarketMainPictures and
 * MarketDescriptionPictures give the paths. MarketDescription and PictureMarkup prefix each path
 * with the protocol-relative "//" + state.httpHostPort and wrap it in Tmall or Taobao style tags.
 * The subtitle is picked from a differently salted mix, so it varies apart from the pictures.
 */
#include <cstdint>

#include "item_model.h"
#include "picture_routes.h"

namespace market {
namespace {

const char* const kTypes[] = {"jpg", "png", "gif", "bmp", "tif", "tga", "ico", "iff", "ani"};

}  // namespace

std::vector<std::string> MarketMainPictures(const std::string& itemNumber) {
    std::vector<std::string> paths;
    for (int n = 1; n <= kMainPictureCount; ++n)
        paths.push_back("/pictures/main/" + itemNumber + "_" + std::to_string(n) + ".jpg");
    return paths;
}

std::vector<std::string> MarketDescriptionPictures(const std::string& itemNumber) {
    // Salting with "#pictures" keeps this choice apart from the subtitle's. Example: mix 12 gives
    // extensions tif, tga, ico and iff for n 1 to 4, since (12+n)%9 is 4 to 7. Then 12%10 = 2
    // swaps the third path for empty.jpg.
    const std::uint64_t mix = MarketMix(itemNumber + "#pictures");
    std::vector<std::string> paths;
    for (std::uint64_t n = 1; n <= 4; ++n)
        paths.push_back("/pictures/desc/" + itemNumber + "_" + std::to_string(n) + "." + kTypes[(mix + n) % 9]);
    // Remainders 0 to 3 replace the third picture with a special path, and 4 repeats the first
    // picture as the second. Any other remainder keeps the paths as built.
    switch (mix % 10) {
        case 0:
            paths[2] = "/pictures/special/blank.gif";
            break;
        case 1:
            paths[2] = "/pictures/special/missing.jpg";
            break;
        case 2:
            paths[2] = "/pictures/special/empty.jpg";
            break;
        case 3:
            paths[2] = "/pictures/special/" + itemNumber + "_odd.jpg";
            break;
        case 4:
            paths[1] = paths[0];
            break;
        default:
            break;
    }
    return paths;
}

std::string MarketSubtitle(const std::string& itemNumber) {
    switch (MarketMix(itemNumber + "#subtitle") % 3) {
        case 0:
            return "买二送一 &amp; 包邮";
        case 1:
            return "\t&quot;正品&quot;保证&middot;七天退换 ";
        default:
            return "";
    }
}

std::string MarketDescription(const std::string& itemNumber, const MarketState& state) {
    const std::string host = "//" + state.httpHostPort;
    const std::vector<std::string> p = MarketDescriptionPictures(itemNumber);
    // Pictures appear in the order 0, 1, 3, 2. The second gets an explicit https: scheme and a
    // "_.webp" suffix, the fourth is a table background, and the third sits in a cell.
    return "<p><img src=\"" + host + p[0] + "\" /><img class=\"lazy\" src=\"https:" + host + p[1] +
           "_.webp\"></p><p>尺码\\对照 " + itemNumber + "</p><table background=\"" + host + p[3] +
           "\"><tr><td><img align=\"middle\" src=\"" + host + p[2] + "\"></td></tr></table>";
}

std::string PictureMarkup(const MarketItem& item, const MarketState& state) {
    const std::string host = "//" + state.httpHostPort;
    std::string html = item.tmall ? "<p>" + MarketSubtitle(item.number) + "</p>\n"
                                  : "<p class=\"tb-subtitle\">" + MarketSubtitle(item.number) + "</p>\n";
    html += "<ul class=\"tb-thumb\">\n";
    for (const std::string& path : MarketMainPictures(item.number)) {
        html += item.tmall
                    ? "<li><a href=\"#\"><img src=\"" + host + path + "_60x60q90.jpg\" /></a></li>\n"
                    : "<li><div><a href=\"#\"><img data-src=\"" + host + path + "_50x50.jpg\" /></a></div></li>\n";
    }
    html += "</ul>\n";
    if (item.tmall)
        html += "<script>TShop.Setup({\"api\":{\"descUrl\":\"" + host + "/desc/tmall?id=" + item.number +
                "\"}});</script>\n";
    return html;
}

}  // namespace market
