#include "collector/page_scanners.h"

#include <cctype>
#include <cstring>

#include "web/answer_text.h"
#include "web/regex.h"

namespace tallowin {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `word` (lower case) at `at`, letter case ignored.
bool At(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[at + i]) != word[i])
            return false;
    }
    return true;
}

// The first place at or after `from` where `word` (lower case) ends no later than `limit`; kNone when none.
std::size_t Find(std::string_view text, std::string_view word, std::size_t from, std::size_t limit) {
    if (word.size() > limit)
        return kNone;
    for (std::size_t at = from; at + word.size() <= limit; ++at) {
        if (At(text, at, word))
            return at;
    }
    return kNone;
}

// "\s" without Unicode properties: space, tab, line feed, vertical tab, form feed, carriage return.
bool Blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Where the line holding `at` ends (its line feed, or the end of the text); asked in text order mostly.
class LineEnds {
public:
    explicit LineEnds(std::string_view text) : text_(text) {}

    std::size_t Of(std::size_t at) {
        if (at >= lineStart_ && at <= lineEnd_ && lineEnd_ != kNone)
            return lineEnd_;
        const void* found = at < text_.size() ? std::memchr(text_.data() + at, '\n', text_.size() - at) : nullptr;
        lineStart_ = at;
        lineEnd_ = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : text_.size();
        return lineEnd_;
    }

private:
    std::string_view text_;
    std::size_t lineStart_ = 0;
    std::size_t lineEnd_ = kNone;
};

// The first place of a word at or after a position, within that position's line, remembered: the positions
// asked for grow, so each stretch of the text is searched once.
class NextWord {
public:
    NextWord(std::string_view text, std::string_view word) : text_(text), word_(word) {}

    std::size_t From(std::size_t from, std::size_t lineEnd) {
        if (!(known_ && lineEnd == lineEnd_ && from >= from_ && (found_ == kNone || found_ >= from))) {
            known_ = true;
            from_ = from;
            lineEnd_ = lineEnd;
            found_ = Find(text_, word_, from, lineEnd);
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view word_;
    bool known_ = false;
    std::size_t from_ = 0;
    std::size_t lineEnd_ = 0;
    std::size_t found_ = kNone;
};

// The first picture ending ("jpg", "gif" or "png" followed by "_") at or after a position, within its line.
class NextPictureEnding {
public:
    explicit NextPictureEnding(std::string_view text) : text_(text) {}

    std::size_t From(std::size_t from, std::size_t lineEnd) {
        if (!(known_ && lineEnd == lineEnd_ && from >= from_ && (found_ == kNone || found_ >= from))) {
            known_ = true;
            from_ = from;
            lineEnd_ = lineEnd;
            found_ = kNone;
            for (std::size_t at = from; at + 4 <= lineEnd; ++at) {
                if (text_[at + 3] == '_' && (At(text_, at, "jpg") || At(text_, at, "gif") || At(text_, at, "png"))) {
                    found_ = at;
                    break;
                }
            }
        }
        return found_;
    }

private:
    std::string_view text_;
    bool known_ = false;
    std::size_t from_ = 0;
    std::size_t lineEnd_ = 0;
    std::size_t found_ = kNone;
};

std::size_t FindChar(std::string_view text, char c, std::size_t from, std::size_t limit) {
    if (from >= limit)
        return kNone;
    const void* found = std::memchr(text.data() + from, c, limit - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : kNone;
}

// Every match's groups by the pattern engine, for texts the scanners leave to it.
std::vector<std::vector<std::string>> PatternGroups(std::string_view pattern, std::string_view text, int groups) {
    RegexObject object;
    object.Create(pattern);
    const int count = object.Execute(text);
    std::vector<std::vector<std::string>> matches;
    matches.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        std::vector<std::string> match;
        for (int j = 1; j <= groups; ++j)
            match.push_back(object.SubMatchText(i, j));
        matches.push_back(std::move(match));
    }
    return matches;
}

// Why a failed try lets the rest of its line go: every later start on the line would look for the same words
// from a later place, and each word was already missing from there to the line's end.
std::size_t NextLine(std::size_t lineEnd, std::size_t size) {
    return lineEnd >= size ? kNone : lineEnd + 1;
}

}  // namespace

std::vector<Swatch> ScanSwatches(std::string_view page) {
    std::vector<Swatch> swatches;
    if (!ValidUtf8(page)) {
        for (std::vector<std::string>& groups : PatternGroups(kSwatchPattern, page, 2))
            swatches.push_back({std::move(groups[0]), std::move(groups[1])});
        return swatches;
    }
    constexpr std::string_view kStart = "<li data-value=\"";
    constexpr std::string_view kStyle = "style=\"background:url(";
    constexpr std::string_view kEnd = " center no-repeat;\">";
    LineEnds lines(page);
    NextWord style(page, kStyle);
    NextPictureEnding ending(page);
    NextWord end(page, kEnd);
    std::size_t position = 0;
    while (position != kNone && position < page.size()) {
        const std::size_t start = Find(page, kStart, position, page.size());
        if (start == kNone)
            break;
        const std::size_t lineEnd = lines.Of(start);
        const std::size_t valueStart = start + kStart.size();
        const std::size_t quote = FindChar(page, '"', valueStart, lineEnd);
        bool matched = false;
        // The value ends at its first quote; each ">" after it on the line is tried in turn.
        for (std::size_t close = quote == kNone ? kNone : FindChar(page, '>', quote + 1, lineEnd); close != kNone;
             close = FindChar(page, '>', close + 1, lineEnd)) {
            std::size_t link = close + 1;
            while (link < page.size() && Blank(page[link]))
                ++link;
            if (!At(page, link, "<a"))
                continue;
            const std::size_t linkLineEnd = lines.Of(link);
            const std::size_t styled = style.From(link + 2, linkLineEnd);
            if (styled == kNone)
                continue;
            const std::size_t addressStart = styled + kStyle.size();
            const std::size_t extension = ending.From(addressStart, linkLineEnd);
            if (extension == kNone)
                continue;
            const std::size_t tail = end.From(extension + 4, linkLineEnd);
            if (tail == kNone)
                continue;
            swatches.push_back({std::string(page.substr(valueStart, quote - valueStart)),
                                std::string(page.substr(addressStart, extension + 3 - addressStart))});
            position = tail + kEnd.size();
            matched = true;
            break;
        }
        if (!matched)
            position = NextLine(lineEnd, page.size());
    }
    return swatches;
}

std::string_view PatternText(DescriptionPicturePattern pattern) {
    switch (pattern) {
        case DescriptionPicturePattern::ImgTag:
            return R"re(<IMG .*?src=""http://(.*?)".*?>)re";
        case DescriptionPicturePattern::WapImg:
            return R"re(\<img\>http://(.*?)\<\/img\>)re";
        case DescriptionPicturePattern::Background:
            return R"re(background=""http://(.*?)"")re";
    }
    return {};
}

std::vector<std::string> ScanDescriptionPictures(std::string_view text, DescriptionPicturePattern pattern) {
    std::vector<std::string> addresses;
    if (!ValidUtf8(text)) {
        for (std::vector<std::string>& groups : PatternGroups(PatternText(pattern), text, 1))
            addresses.push_back(std::move(groups[0]));
        return addresses;
    }
    // The words each pattern is made of: where it starts, where its address starts (after the start), what ends
    // the address, and what must follow that on the line.
    struct Words {
        std::string_view start;
        std::string_view addressStart;  // found after the start, anywhere on its line; "" when it follows at once
        std::string_view addressEnd;
        std::string_view after;  // "" when nothing
    };
    const Words words = pattern == DescriptionPicturePattern::ImgTag ? Words{"<img ", "src=\"\"http://", "\"", ">"}
                        : pattern == DescriptionPicturePattern::WapImg
                            ? Words{"<img>http://", "", "</img>", ""}
                            : Words{"background=\"\"http://", "", "\"\"", ""};
    LineEnds lines(text);
    std::size_t position = 0;
    while (position != kNone && position < text.size()) {
        const std::size_t start = Find(text, words.start, position, text.size());
        if (start == kNone)
            break;
        const std::size_t lineEnd = lines.Of(start);
        std::size_t addressStart = start + words.start.size();
        if (!words.addressStart.empty()) {
            const std::size_t found = Find(text, words.addressStart, addressStart, lineEnd);
            addressStart = found == kNone ? kNone : found + words.addressStart.size();
        }
        const std::size_t addressEnd =
            addressStart == kNone ? kNone : Find(text, words.addressEnd, addressStart, lineEnd);
        std::size_t matchEnd = addressEnd == kNone ? kNone : addressEnd + words.addressEnd.size();
        if (matchEnd != kNone && !words.after.empty()) {
            const std::size_t after = Find(text, words.after, matchEnd, lineEnd);
            matchEnd = after == kNone ? kNone : after + words.after.size();
        }
        if (matchEnd == kNone) {
            position = NextLine(lineEnd, text.size());
            continue;
        }
        addresses.emplace_back(text.substr(addressStart, addressEnd - addressStart));
        position = matchEnd;
    }
    return addresses;
}

std::string ShopFromPage(std::string_view pageText) {
    static constexpr std::string_view kKey = "sellerId";
    for (std::size_t at = pageText.find(kKey); at != std::string_view::npos; at = pageText.find(kKey, at + 1)) {
        std::size_t i = at + kKey.size();
        while (i < pageText.size() && pageText[i] == ' ')
            ++i;
        if (i >= pageText.size() || (pageText[i] != '=' && pageText[i] != ':'))
            continue;
        ++i;
        while (i < pageText.size() && (pageText[i] == ' ' || pageText[i] == '"' || pageText[i] == '\''))
            ++i;
        std::size_t end = i;
        while (end < pageText.size() && std::isdigit(static_cast<unsigned char>(pageText[end])))
            ++end;
        if (end > i)
            return std::string(pageText.substr(i, end - i));
    }
    return {};
}

}  // namespace tallowin
