#pragma once
// The four listing-page patterns, as a linear scan.
//
// The marketplace's listing markup is read with four lazy patterns (letter case ignored, "." matching line
// breaks, every non-overlapping match in text order):
//   A1  <a.*?class="item-name[\s\S]*?href=".*?id=(.*?)"[\s\S]*?>\s*(.*?)</a>
//   B1  class="c-price">(.*?)\s*</span>
//   A2  <a target="_blank" href=".*?id=(.*?)" class="permalink" style="">\n\s*(.*?)\n\s*</a>
//   B2  <strong>(.*?) 元</strong>
// A backtracking engine spends quadratic time on them when a page holds many "<a" but no item markup (every
// start position scans to the end of the page). Each gap of these patterns is "any text up to the next literal",
// so the first successful path always takes the nearest next literal, and when that fails every later start
// fails too. The scans below follow that path directly and return the same matches and groups.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

inline constexpr std::string_view kItemPatternA1 =
    "<a.*?class=\"item-name[\\s\\S]*?href=\".*?id=(.*?)\"[\\s\\S]*?>\\s*(.*?)</a>";
inline constexpr std::string_view kPricePatternB1 = "class=\"c-price\">(.*?)\\s*</span>";
inline constexpr std::string_view kItemPatternA2 =
    "<a target=\"_blank\" href=\".*?id=(.*?)\" class=\"permalink\" style=\"\">\n\\s*(.*?)\n\\s*</a>";
inline constexpr std::string_view kPricePatternB2 = "<strong>(.*?) 元</strong>";

struct ListingMatch {
    std::size_t begin = 0;  // byte offsets of the whole match
    std::size_t end = 0;
    std::string group1;
    std::string group2;  // "" for the price patterns
};

// A page prepared once for the four scans (ASCII letters folded).
class ListingScanner {
public:
    explicit ListingScanner(std::string_view text);
    std::vector<ListingMatch> ItemsA1() const;
    std::vector<ListingMatch> PricesB1() const;
    std::vector<ListingMatch> ItemsA2() const;
    std::vector<ListingMatch> PricesB2() const;

private:
    std::string_view text_;
    std::string folded_;
};

}  // namespace tallowin
