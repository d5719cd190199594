#pragma once
// What a re-check found of an item: one kind, with the word the library and the report store and the window's text.

#include <iterator>
#include <optional>
#include <string_view>

namespace tallowin {

enum class ChangeKind {
    Unchanged,
    PriceChanged,
    StockChanged,
    SkusChanged,  // SKUs added or removed
    Gone,         // the marketplace says the item is not there (its not-found status or page), or off the shelf
    Blocked,      // a login, verification or access-denied page
    Failed,       // no answer, an error, a page without its title, or a price, stock or SKU not read
    NotChecked,   // the re-check was stopped first; never kept in the library
};

inline constexpr ChangeKind kChangeKinds[] = {
    ChangeKind::Unchanged, ChangeKind::PriceChanged, ChangeKind::StockChanged, ChangeKind::SkusChanged,
    ChangeKind::Gone,      ChangeKind::Blocked,      ChangeKind::Failed,       ChangeKind::NotChecked};

// The stored word of a kind, in the library's history and the report files: "unchanged", "price", "stock", "skus",
// "gone", "blocked", "failed", "not-checked". A file format: a word never changes.
std::string_view ChangeKindName(ChangeKind kind);
// And back: nullopt for a word no kind has.
std::optional<ChangeKind> ChangeKindFromName(std::string_view name);
// The window's words for it, in Chinese.
std::string_view ChangeText(ChangeKind kind);

}  // namespace tallowin
