/*
 * Splits a skuProps text into entries of price, stock and property key, and renames the property
 * values in those entries from a propAlias text. SkusOf finds entries by their "::" rather than by
 * ";", because the pairs inside a key are themselves joined by ";". NamedSkus takes that output
 * and looks each "pid:vid" pair up in the aliases.
 */
#include "package/sku_value.h"

#include <unordered_map>

namespace tallowin {

std::vector<SkuValue> SkusOf(std::string_view skuProps) {
    // The keys hold ":" and ";" themselves: an entry is found by its "::", and the next one begins after the last
    // ";" before the next "::". An empty stock writes ":::".
    std::vector<std::size_t> marks;
    // In a run of three or more colons, the mark moves to the run's last two, so "10:::k" gives
    // price "10", an empty stock and key "k".
    for (std::size_t at = skuProps.find("::"); at != std::string_view::npos; at = skuProps.find("::", at + 2)) {
        while (at + 2 < skuProps.size() && skuProps[at + 2] == ':')
            ++at;
        marks.push_back(at);
    }
    std::vector<SkuValue> skus;
    std::size_t start = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        std::size_t next = skuProps.size();
        if (i + 1 < marks.size()) {
            // An entry ends at the last ";" before the next mark. In "10:5::1:2;3:4;20:6::1:3" the
            // first key runs to the ";" after "3:4" and reads "1:2;3:4", and the second entry
            // starts at "20".
            const std::size_t close = skuProps.rfind(';', marks[i + 1]);
            next = close == std::string_view::npos || close < marks[i] ? marks[i + 1] : close + 1;
        }
        const std::string_view head = skuProps.substr(start, marks[i] - start);
        const std::size_t colon = head.find(':');
        SkuValue sku;
        sku.price = std::string(head.substr(0, colon));
        sku.stock = colon == std::string_view::npos ? "" : std::string(head.substr(colon + 1));
        std::string_view key = skuProps.substr(marks[i] + 2, next - marks[i] - 2);
        // Trailing ";" belong to the separator, not to the key.
        while (!key.empty() && key.back() == ';')
            key.remove_suffix(1);
        sku.properties = std::string(key);
        skus.push_back(std::move(sku));
        start = next;
    }
    return skus;
}

std::vector<SkuValue> NamedSkus(std::vector<SkuValue> skus, std::string_view aliases) {
    std::unordered_map<std::string, std::string> names;  // "pid:vid" → shown name
    for (std::string_view rest = aliases; !rest.empty();) {
        const std::size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The name is everything after the second ":", so it may itself hold colons. An entry with
        // fewer than two colons is ignored, and emplace keeps the first name given for a pair.
        const std::size_t first = entry.find(':');
        const std::size_t second = first == std::string_view::npos ? first : entry.find(':', first + 1);
        if (second != std::string_view::npos)
            names.emplace(std::string(entry.substr(0, second)), std::string(entry.substr(second + 1)));
    }
    if (names.empty())
        return skus;
    for (SkuValue& sku : skus) {
        std::string named;
        for (std::string_view rest = sku.properties;;) {
            const std::size_t end = rest.find(';');
            const std::string_view pair = rest.substr(0, end);
            const auto found = names.find(std::string(pair));
            if (found == names.end())
                named += pair;
            else
                named.append(pair.substr(0, pair.find(':') + 1)).append(found->second);
            if (end == std::string_view::npos)
                break;
            named += ';';
            rest = rest.substr(end + 1);
        }
        sku.properties = std::move(named);
    }
    return skus;
}

}  // namespace tallowin
