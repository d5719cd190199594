#pragma once
// When the marketplace changes its page layout, a marker stops matching and every item silently loses a
// field. A run counts, for each field that a stage takes from a marker, the titled items on which its markers
// found nothing, and names at its end the fields that were missing on most of them.

#include <array>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "collector/item_work.h"

namespace tallowin {

// SearchBudget: a search that its step budget ended early (its markers are the patterns), so that some field
// may be short on a page shaped to make it backtrack.
enum class LayoutField { Cid, Price, Num, SkuMap, Location, Properties, Description, MainPictures, SearchBudget };
inline constexpr std::size_t kLayoutFieldCount = 9;

// The field's name in the log, in Chinese.
std::string_view LayoutFieldText(LayoutField field);

struct FieldMiss {
    LayoutField field;
    std::vector<std::string> markers;  // the markers (for this kind of page) that found nothing
};

// The fields of a collected item (one with a title) that its markers left empty. A field whose markers search
// an answer that did not come (dynamic data, mobile detail) is not counted.
std::vector<FieldMiss> MissingFields(const ItemWork& item);

// A field is named when it was missing on at least half of the titled items, and on this many or more.
inline constexpr int kLeastMissingItems = 3;

// The run's counts. Thread-safe.
class LayoutTally {
public:
    // One titled item and the fields it came without.
    void AddItem(const std::vector<FieldMiss>& misses);
    // One line per field named (no time stamp, no line end), in field order; none when every field was found.
    std::vector<std::string> Lines() const;

private:
    mutable std::mutex mutex_;
    int titledItems_ = 0;
    std::array<int, kLayoutFieldCount> missing_{};
    std::array<std::set<std::string>, kLayoutFieldCount> markers_;
};

}  // namespace tallowin
