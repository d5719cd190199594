#pragma once
// The property list (name ":" value ";" entries) while its entries are turned into ids one after another. Each
// step replaces every occurrence of an entry and its ";" in the text as it stands, as a text replacement over the
// whole list would, without rewriting the list: an item of many thousand values costs one pass, not one copy of the
// list per value.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallowin {

class PropsText {
public:
    explicit PropsText(std::string_view text);

    // The entries the text began with: its pieces between ";", the last one only when it is not empty.
    const std::vector<std::string>& Entries() const { return entries_; }

    // ReplaceAll(text, Entries()[entry] + ";", to) on the text as it stands.
    void Replace(std::size_t entry, std::string_view to);
    // TextBetween(text, left, ";") on the text as it stands; `left` holds no ";".
    std::string Between(std::string_view left) const;
    std::string Text() const;

private:
    struct Segment {
        std::string text;  // up to its ";", which it never holds
        bool terminated = true;
        bool alive = true;
        std::uint32_t version = 0;
        std::size_t next = 0;
        std::size_t previous = 0;
    };
    static constexpr std::size_t kEnd = static_cast<std::size_t>(-1);

    std::size_t InsertAfter(std::size_t segment, std::string text);
    void Unlink(std::size_t segment);
    void Register(std::size_t segment);
    void SetText(std::size_t segment, std::string text);

    std::vector<std::string> entries_;
    std::vector<std::size_t> entryIds_;  // per entry, its text's id (equal entries share one)
    std::vector<std::size_t> idEntry_;   // per id, an entry that has that text
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> idsByHash_;
    std::size_t longest_ = 0;
    // Per id, the segments whose text ended with it when they were registered (at that version).
    std::vector<std::vector<std::pair<std::size_t, std::uint32_t>>> endingWith_;
    std::vector<Segment> segments_;
    std::size_t head_ = kEnd;
};

}  // namespace tallowin
