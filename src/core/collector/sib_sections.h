#pragma once
// The sections of the marketplace's dynamic-data answer that hold one entry per SKU. Its answer names every SKU
// key three times: under "originalPrice", under "dynStock"."sku" (the SKU's stock) and under
// "promotion"."promoData" (the SKU's promotion prices). A pattern that starts at a key's first place reads the
// wrong entry there, so these are read as members of their sections instead.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "web/http.h"

namespace tallowin {

class SibSections {
public:
    // One pass over the sections of `text` (nothing else is read); `cancel` ends it early, the sections then
    // count as absent.
    explicit SibSections(std::string_view text, const CancelHook& cancel = {});

    // The "stock" of the key's own entry under "dynStock"."sku" (digits only, else ""); nullopt when the text has
    // no such section, "" when the section has no entry for the key.
    std::optional<std::string> Stock(std::string_view key) const;
    // The "price" of the key's first entry under "promotion"."promoData"; nullopt when the text has no such section,
    // "" when the section has no entry for the key.
    std::optional<std::string> PromotionPrice(std::string_view key) const;
    // Whether the text has the section: when it has, the patterns are never needed for that value.
    bool HasStock() const { return stock_.has_value(); }
    bool HasPromotions() const { return promotion_.has_value(); }

private:
    using Entries = std::unordered_map<std::string_view, std::string_view>;  // member name → its value's text

    std::optional<Entries> stock_;
    std::optional<Entries> promotion_;
};

}  // namespace tallowin
