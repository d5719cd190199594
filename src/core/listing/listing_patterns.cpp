/*
 * Scans a listing page for two item patterns, which capture the id and title, and two price
 * patterns. Each scan searches folded_, the text with ASCII capitals lowered, so the markers match
 * in any case. The captures are cut from text_ at the same offsets, so they keep their own case.
 * Each match records its start and end and the next search begins at that end, so matches never
 * overlap, and a scan ends at the first match it cannot complete.
 */
#include "listing/listing_patterns.h"

#include <algorithm>

namespace tallowin {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// \s of the pattern engine without Unicode properties.
bool IsPatternSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && IsPatternSpace(text[at]))
        ++at;
    return at;
}

// `to` must not be below `from`; every caller passes two offsets from the same forward search.
std::string Piece(std::string_view text, std::size_t from, std::size_t to) {
    return std::string(text.substr(from, to - from));
}

}  // namespace

// Folding changes only 'A' to 'Z', byte for byte, so every offset found in folded_ is valid in
// text_ and multibyte characters are left as they are.
ListingScanner::ListingScanner(std::string_view text) : text_(text), folded_(text) {
    std::transform(folded_.begin(), folded_.end(), folded_.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
}

// An item is an "<a" followed, possibly much later, by class="item-name, then href=", then id=.
// The id runs to the next double quote, and the title runs from the first non-blank after the next
// '>' to the next "</a>".
std::vector<ListingMatch> ListingScanner::ItemsA1() const {
    const std::string_view page = folded_;
    std::vector<ListingMatch> matches;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = page.find("<a", from);
        if (start == npos)
            break;
        // name + 16 steps past the 16 characters of the class marker.
        const std::size_t name = page.find("class=\"item-name", start + 2);
        if (name == npos)
            break;
        const std::size_t href = page.find("href=\"", name + 16);
        if (href == npos)
            break;
        const std::size_t id = page.find("id=", href + 6);
        if (id == npos)
            break;
        // Everything up to the quote is taken, so the id can be "123&spm=x"; ExtractListingRows
        // cuts it at '&'.
        const std::size_t quote = page.find('"', id + 3);
        if (quote == npos)
            break;
        const std::size_t close = page.find('>', quote + 1);
        if (close == npos)
            break;
        // Blanks before the title are skipped; blanks before "</a>" stay in it.
        const std::size_t titleStart = SkipSpaces(page, close + 1);
        const std::size_t end = page.find("</a>", titleStart);
        if (end == npos)
            break;
        matches.push_back({start, end + 4, Piece(text_, id + 3, quote), Piece(text_, titleStart, end)});
        from = end + 4;
    }
    return matches;
}

// A price is the text after class="c-price"> up to the next "</span>". Trailing blanks are removed
// and leading ones kept, so "> 12.00 \n</span>" gives " 12.00".
std::vector<ListingMatch> ListingScanner::PricesB1() const {
    constexpr std::string_view left = "class=\"c-price\">";
    const std::string_view page = folded_;
    std::vector<ListingMatch> matches;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = page.find(left, from);
        if (start == npos)
            break;
        const std::size_t priceStart = start + left.size();
        const std::size_t end = page.find("</span>", priceStart);
        if (end == npos)
            break;
        // The lazy group stops where "\s*</span>" first fits: before the blanks that lead up to the tag.
        std::size_t priceEnd = end;
        while (priceEnd > priceStart && IsPatternSpace(page[priceEnd - 1]))
            --priceEnd;
        // end + 7 steps past "</span>".
        matches.push_back({start, end + 7, Piece(text_, priceStart, priceEnd), {}});
        from = end + 7;
    }
    return matches;
}

// The link must be written exactly as `left` and `middle` give it, with one line feed after the
// opening tag; the id runs from after "id=" up to `middle`.
std::vector<ListingMatch> ListingScanner::ItemsA2() const {
    constexpr std::string_view left = "<a target=\"_blank\" href=\"";
    constexpr std::string_view middle = "\" class=\"permalink\" style=\"\">\n";
    const std::string_view page = folded_;
    std::vector<ListingMatch> matches;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = page.find(left, from);
        if (start == npos)
            break;
        const std::size_t id = page.find("id=", start + left.size());
        if (id == npos)
            break;
        const std::size_t idEnd = page.find(middle, id + 3);
        if (idEnd == npos)
            break;
        const std::size_t afterLink = idEnd + middle.size();
        const std::size_t titleStart = SkipSpaces(page, afterLink);

        // With the blanks after the link all taken, the title ends at the first line feed that only blanks
        // separate from a "</a>".
        std::size_t titleEnd = npos;
        std::size_t end = npos;
        // Each "</a>" is tried in turn: the blanks before it are walked back to `run`, and the
        // first line feed among them ends the title. "Shoe\n  </a>" gives "Shoe", while "Shoe </a>
        // x\n</a>" passes over the first close, which has no feed before it, and gives "Shoe </a>
        // x".
        for (std::size_t close = page.find("</a>", titleStart); close != npos; close = page.find("</a>", close + 1)) {
            std::size_t run = close;
            while (run > titleStart && IsPatternSpace(page[run - 1]))
                --run;
            const std::size_t feed = page.substr(run, close - run).find('\n');
            if (feed != npos) {
                titleEnd = run + feed;
                end = close + 4;
                break;
            }
        }
        if (end == npos) {
            // Only giving blanks back can still match: a "</a>" right after them and a line feed among them;
            // the engine then takes the last such line feed and an empty title.
            const bool feedInBlanks = page.substr(afterLink, titleStart - afterLink).find('\n') != npos;
            if (!feedInBlanks || page.compare(titleStart, 4, "</a>") != 0)
                break;
            // E.g. blanks " \n " after the link and then "</a>" give an empty title, and the match
            // ends right after that "</a>".
            matches.push_back({start, titleStart + 4, Piece(text_, id + 3, idEnd), {}});
            from = titleStart + 4;
            continue;
        }
        matches.push_back({start, end, Piece(text_, id + 3, idEnd), Piece(text_, titleStart, titleEnd)});
        from = end;
    }
    return matches;
}

// A price is everything between "<strong>" and the next " 元</strong>" after it, blanks included; a
// "<strong>" without that ending is taken into the next price's capture.
std::vector<ListingMatch> ListingScanner::PricesB2() const {
    constexpr std::string_view left = "<strong>";
    constexpr std::string_view right = " 元</strong>";
    const std::string_view page = folded_;
    std::vector<ListingMatch> matches;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = page.find(left, from);
        if (start == npos)
            break;
        const std::size_t end = page.find(right, start + left.size());
        if (end == npos)
            break;
        matches.push_back({start, end + right.size(), Piece(text_, start + left.size(), end), {}});
        // The next search starts after " 元</strong>", so one closing tag never serves two prices.
        from = end + right.size();
    }
    return matches;
}

}  // namespace tallowin
