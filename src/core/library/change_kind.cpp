/*
 * Maps each ChangeKind to its stored word and its Chinese display text through one table whose row
 * index equals the enum value, which is checked at compile time. Lookups by kind index the table
 * directly and clamp values outside the enum to NotChecked. Lookup by word scans the table.
 */
#include "library/change_kind.h"

namespace tallowin {
namespace {

constexpr struct {
    ChangeKind kind;
    std::string_view name;
    std::string_view text;
} kKinds[] = {
    {ChangeKind::Unchanged, "unchanged", "没有变化"}, {ChangeKind::PriceChanged, "price", "价格变化"},
    {ChangeKind::StockChanged, "stock", "库存变化"},  {ChangeKind::SkusChanged, "skus", "SKU增减"},
    {ChangeKind::Gone, "gone", "宝贝已下架"},         {ChangeKind::Blocked, "blocked", "被拦截"},
    {ChangeKind::Failed, "failed", "检查失败"},       {ChangeKind::NotChecked, "not-checked", "没有检查"},
};
// A kind added to kChangeKinds without a row here stops the build.
static_assert(std::size(kKinds) == std::size(kChangeKinds));

// RowOf indexes the table by enum value, so row i must hold the kind whose value is i, in
// kChangeKinds order.
constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        if (kKinds[i].kind != kChangeKinds[i] || static_cast<std::size_t>(kKinds[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(InEnumOrder(), "a kind's row is at its enum value");

// A value outside the enum (a number read back from a widget) reads as NotChecked.
std::size_t RowOf(ChangeKind kind) {
    const auto row = static_cast<std::size_t>(kind);
    return row < std::size(kKinds) ? row : static_cast<std::size_t>(ChangeKind::NotChecked);
}

}  // namespace

std::string_view ChangeKindName(ChangeKind kind) {
    return kKinds[RowOf(kind)].name;
}

std::optional<ChangeKind> ChangeKindFromName(std::string_view name) {
    // An exact, case-sensitive match against each stored word in turn.
    for (const auto& entry : kKinds) {
        if (entry.name == name)
            return entry.kind;
    }
    return std::nullopt;
}

std::string_view ChangeText(ChangeKind kind) {
    return kKinds[RowOf(kind)].text;
}

}  // namespace tallowin
