#pragma once
// A category's schema read once, when it is loaded, into the answers of the lookups that the sale values, the
// custom sale values and the property ids make in it. Each answer is the one the stage's pattern gives over the
// schema text (letter case ignored, as those patterns run), without running a pattern over the whole schema for
// every value of every item. Where the index cannot vouch for that (a looked-up text with a double quote, a
// schema with line breaks or text the patterns would read another way), it answers nothing and the caller runs
// the pattern.
//
// Texts are given as they stand in the schema: a "/" as the schema's escaped "\/".

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collector/item_work.h"

namespace tallowin {

class SchemaIndex {
public:
    // What a lookup pattern finds: its match count and the groups of its first match.
    struct Found {
        int count = 0;
        std::string group1;
        std::string group2;
    };

    static std::shared_ptr<const SchemaIndex> Build(SchemaText schema);

    const SchemaText& Text() const { return text_; }
    // Memory the index holds besides the schema text, roughly.
    std::size_t MemoryBytes() const { return bytes_; }

    // name_alias":"<shown>","pid":<pid>,"prop_name":"(.[^"]*?)","sort_order":\d*?,"status":".[^"]*?","vid":<vid>}
    std::optional<bool> HasNamedValue(std::string_view shown, std::string_view pid, std::string_view vid) const;
    // pid":<pid>,"prop_name":"(.[^"]*?)","sort_order":\d*?,"status":".[^"]*?","vid":<vid>}
    std::optional<bool> HasValue(std::string_view pid, std::string_view vid) const;
    // Group 1 of every match of pid":<pid>,"prop_name":".*?","sort_order":.*?,"status":".*?","vid"(:\d*?)}
    std::optional<std::vector<std::string>> StandardVids(std::string_view pid) const;
    // name_alias":"<value>","pid":(\d*?),"prop_name":"<name>","sort_order":.*?,"status":".*?","vid"(:\d*?)}
    std::optional<Found> ValueOfProperty(std::string_view value, std::string_view name) const;
    // name_alias":"<value>","pid":(<pid>),"prop_name":".*?","sort_order":.*?,"status":".*?","vid"(:\d*?)}
    std::optional<Found> ValueUnderPid(std::string_view value, std::string_view pid) const;
    // name":"<name>","parent_pid":\d*?,"parent_vid":\d*?,"pid":(\d*?),
    std::optional<Found> PropertyPid(std::string_view name) const;
    // name":"<name>","parent_pid":(\d*?),
    std::optional<Found> ParentPid(std::string_view name) const;
    // name":"<name>","parent_pid":<parentPid>,"parent_vid":<parentVid>,"pid":(\d*?),
    std::optional<Found> PropertyPidUnder(std::string_view name, std::string_view parentPid,
                                          std::string_view parentVid) const;

    // The names the schema gives as sale properties (any of the eight sale-property fragments), as written there.
    const std::set<std::string, std::less<>>& SaleNames() const { return saleNames_; }

private:
    // Groups stand in the schema text, which the index keeps.
    struct Kept {
        int count = 0;
        std::string_view group1;
        std::string_view group2;
        std::size_t lastEnd = 0;  // where the last counted match ended: matches do not overlap
    };
    struct Standard {
        std::vector<std::string_view> vids;
        std::size_t lastEnd = 0;
    };
    class Builder;

    SchemaText text_;
    bool usable_ = false;
    std::size_t bytes_ = 0;
    std::unordered_set<std::string> namedValues_;  // alias, pid, vid
    std::unordered_set<std::string> values_;       // pid, vid
    std::unordered_map<std::string, Standard> standards_;
    std::unordered_map<std::string, Kept> byName_;  // alias, prop_name
    std::unordered_map<std::string, Kept> byPid_;   // alias, pid
    std::unordered_map<std::string, Kept> own_;     // name
    std::unordered_map<std::string, Kept> parent_;  // name
    std::unordered_map<std::string, Kept> under_;   // name, parent pid, parent vid
    std::set<std::string, std::less<>> saleNames_;
};

// The index of the item's schema: the one loaded with it, or one built now when the item came without.
const SchemaIndex& ItemSchemaIndex(ItemWork& item);

}  // namespace tallowin
