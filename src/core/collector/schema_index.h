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
#include <memory_resource>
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

    // Keys (case-folded texts joined by a quote) and the tables' nodes come from one arena, freed all at once:
    // a large schema's index holds a hundred thousand of them, and allocating and freeing each one on its own took
    // a third of the time to build and drop the index.
    using KeySet = std::pmr::unordered_set<std::string_view>;
    template <typename T>
    using KeyMap = std::pmr::unordered_map<std::string_view, T>;

    SchemaText text_;
    bool usable_ = false;
    std::size_t bytes_ = 0;
    // Where the arena takes its blocks from, counting them: the index's size for the cache's memory bound.
    class CountedBlocks final : public std::pmr::memory_resource {
    public:
        std::size_t bytes = 0;

    private:
        void* do_allocate(std::size_t size, std::size_t alignment) override {
            void* block = std::pmr::new_delete_resource()->allocate(size, alignment);
            bytes += size;
            return block;
        }
        void do_deallocate(void* block, std::size_t size, std::size_t alignment) override {
            std::pmr::new_delete_resource()->deallocate(block, size, alignment);
            bytes -= size;
        }
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    };
    std::unique_ptr<CountedBlocks> blocks_ = std::make_unique<CountedBlocks>();
    std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_ =
        std::make_unique<std::pmr::monotonic_buffer_resource>(blocks_.get());
    KeySet namedValues_{arena_.get()};  // alias, pid, vid
    KeySet values_{arena_.get()};       // pid, vid
    KeyMap<Standard> standards_{arena_.get()};
    KeyMap<Kept> byName_{arena_.get()};  // alias, prop_name
    KeyMap<Kept> byPid_{arena_.get()};   // alias, pid
    KeyMap<Kept> own_{arena_.get()};     // name
    KeyMap<Kept> parent_{arena_.get()};  // name
    KeyMap<Kept> under_{arena_.get()};   // name, parent pid, parent vid
    std::set<std::string, std::less<>> saleNames_;
};

// The index of the item's schema: the one loaded with it, or one built now when the item came without.
const SchemaIndex& ItemSchemaIndex(ItemWork& item);

}  // namespace tallowin
