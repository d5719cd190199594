#include "collector/sib_sections.h"

#include <algorithm>

namespace tallowin {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
using Entries = std::unordered_map<std::string_view, std::string_view>;

// A forward reading of JSON members, tolerant of anything outside the members it is asked for. Every character is
// looked at a bounded number of times; nesting is counted, never recursed into.
class JsonScan {
public:
    explicit JsonScan(std::string_view text, const CancelHook* cancel = nullptr) : text_(text), cancel_(cancel) {}

    bool Stopped() const { return stopped_; }

    std::size_t SkipBlanks(std::size_t at) const {
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\r' || text_[at] == '\n'))
            ++at;
        return at;
    }

    // Past the closing quote of the string whose opening quote is at `at`; kNone when it never closes.
    std::size_t StringEnd(std::size_t at) const {
        for (std::size_t i = at + 1; i < text_.size(); ++i) {
            if (text_[i] == '\\')
                ++i;
            else if (text_[i] == '"')
                return i + 1;
        }
        return kNone;
    }

    // Past the value that starts at `at`; kNone when it never ends (or the work was cancelled).
    std::size_t ValueEnd(std::size_t at) {
        if (at >= text_.size())
            return kNone;
        const char first = text_[at];
        if (first == '"')
            return StringEnd(at);
        if (first != '{' && first != '[') {
            const std::size_t end = text_.find_first_of(",}] \t\r\n", at);
            return end == kNone ? text_.size() : end;
        }
        int depth = 0;
        for (std::size_t i = at; i < text_.size(); ++i) {
            if (i >= checkAt_) {
                checkAt_ = i + 0x10000;
                if (cancel_ != nullptr && *cancel_ && (*cancel_)()) {
                    stopped_ = true;
                    return kNone;
                }
            }
            const char c = text_[i];
            if (c == '"') {
                i = StringEnd(i);
                if (i == kNone)
                    return kNone;
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return kNone;
    }

    // Each member of the object whose "{" is at `open`, in order, as name (without its quotes) and value text, until
    // the object ends or stops making sense.
    template <typename Visit>
    void Members(std::size_t open, Visit visit) {
        std::size_t at = open + 1;
        while (true) {
            at = SkipBlanks(at);
            if (at >= text_.size() || text_[at] != '"')
                return;
            const std::size_t nameEnd = StringEnd(at);
            if (nameEnd == kNone)
                return;
            const std::string_view name = text_.substr(at + 1, nameEnd - at - 2);
            at = SkipBlanks(nameEnd);
            if (at >= text_.size() || text_[at] != ':')
                return;
            const std::size_t valueStart = SkipBlanks(at + 1);
            const std::size_t valueEnd = ValueEnd(valueStart);
            if (valueEnd == kNone)
                return;
            visit(name, text_.substr(valueStart, valueEnd - valueStart));
            at = SkipBlanks(valueEnd);
            if (at >= text_.size() || text_[at] != ',')
                return;
            ++at;
        }
    }

    // Where the object value of the first member `"name":{` stands (its "{"), anywhere in the text; kNone without.
    std::size_t ObjectNamed(std::string_view name) const {
        const std::string quoted = "\"" + std::string(name) + "\"";
        for (std::size_t at = text_.find(quoted); at != kNone; at = text_.find(quoted, at + 1)) {
            const std::size_t colon = SkipBlanks(at + quoted.size());
            if (colon >= text_.size() || text_[colon] != ':')
                continue;
            const std::size_t value = SkipBlanks(colon + 1);
            if (value < text_.size() && text_[value] == '{')
                return value;
        }
        return kNone;
    }

    // The value of the object's member `name` (the object's "{" at `open`); kNone when it has none.
    std::string_view MemberValue(std::size_t open, std::string_view name, bool& found) {
        std::string_view value;
        found = false;
        Members(open, [&](std::string_view member, std::string_view memberValue) {
            if (!found && member == name) {
                value = memberValue;
                found = true;
            }
        });
        return value;
    }

    std::size_t OffsetOf(std::string_view part) const { return static_cast<std::size_t>(part.data() - text_.data()); }

private:
    std::string_view text_;
    const CancelHook* cancel_;
    std::size_t checkAt_ = 0;
    bool stopped_ = false;
};

// The members of the object `section` names inside the object `outer` names, the first of each name kept; nullopt
// when the text has no such section or the reading was cancelled.
std::optional<Entries> SectionEntries(std::string_view text, std::string_view outer, std::string_view section,
                                      const CancelHook& cancel) {
    JsonScan scan(text, &cancel);
    const std::size_t outerOpen = scan.ObjectNamed(outer);
    if (outerOpen == kNone)
        return std::nullopt;
    bool found = false;
    const std::string_view inner = scan.MemberValue(outerOpen, section, found);
    if (!found || inner.empty() || inner.front() != '{' || scan.Stopped())
        return std::nullopt;
    Entries entries;
    scan.Members(scan.OffsetOf(inner),
                 [&entries](std::string_view name, std::string_view value) { entries.emplace(name, value); });
    if (scan.Stopped())
        return std::nullopt;
    return entries;
}

// A string value without its quotes; any other value as it stands.
std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// The value of member `name` of the object `object` ("" when it is none or has none).
std::string_view ObjectMember(std::string_view object, std::string_view name) {
    if (object.empty() || object.front() != '{')
        return {};
    JsonScan scan(object);
    bool found = false;
    return scan.MemberValue(0, name, found);
}

std::optional<std::string_view> EntryValue(const std::optional<Entries>& map, std::string_view key) {
    if (!map)
        return std::nullopt;
    const auto entry = map->find(";" + std::string(key) + ";");
    return entry == map->end() ? std::string_view() : entry->second;
}

}  // namespace

SibSections::SibSections(std::string_view text, const CancelHook& cancel)
    : stock_(SectionEntries(text, "dynStock", "sku", cancel)),
      promotion_(SectionEntries(text, "promotion", "promoData", cancel)) {}

std::optional<std::string> SibSections::Stock(std::string_view key) const {
    const std::optional<std::string_view> entry = EntryValue(stock_, key);
    if (!entry)
        return std::nullopt;
    const std::string_view stock = Unquoted(ObjectMember(*entry, "stock"));
    const bool digits = std::all_of(stock.begin(), stock.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::string(stock) : std::string();
}

std::optional<std::string> SibSections::PromotionPrice(std::string_view key) const {
    const std::optional<std::string_view> entry = EntryValue(promotion_, key);
    if (!entry)
        return std::nullopt;
    // Usually a list of promotions, the first one the price shown; an older form gives the one object alone.
    std::string_view first = *entry;
    if (!first.empty() && first.front() == '[') {
        JsonScan scan(first);
        const std::size_t start = scan.SkipBlanks(1);
        const std::size_t end = scan.ValueEnd(start);
        first = end == kNone ? std::string_view() : first.substr(start, end - start);
    }
    return std::string(Unquoted(ObjectMember(first, "price")));
}

}  // namespace tallowin
