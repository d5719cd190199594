#include "package/library_item.h"

#include <unordered_map>

#include "package/item_record.h"
#include "package/record_layout.h"

namespace tallowin {

std::vector<LibrarySku> LibrarySkusFrom(std::string_view skuProps, std::string_view aliases) {
    std::unordered_map<std::string, std::string> names;  // "pid:vid" → shown name
    for (std::string_view rest = aliases; !rest.empty();) {
        const std::size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t first = entry.find(':');
        const std::size_t second = first == std::string_view::npos ? first : entry.find(':', first + 1);
        if (second != std::string_view::npos)
            names.emplace(std::string(entry.substr(0, second)), std::string(entry.substr(second + 1)));
    }
    const auto shown = [&](std::string_view pair) {
        const auto found = names.find(std::string(pair));
        return found == names.end() ? std::string(pair)
                                    : std::string(pair.substr(0, pair.find(':') + 1)) + found->second;
    };
    std::vector<LibrarySku> skus;
    for (std::string_view rest = skuProps; !rest.empty();) {
        const std::size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (entry.empty())
            continue;
        // "price:stock:outer:pid:vid" opens a SKU; "pid:vid" adds a property to it.
        std::vector<std::string_view> parts;
        for (std::string_view part = entry;;) {
            const std::size_t colon = part.find(':');
            parts.push_back(part.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            part = part.substr(colon + 1);
        }
        if (parts.size() >= 5) {
            const std::size_t pairStart = parts[0].size() + parts[1].size() + parts[2].size() + 3;
            skus.push_back({shown(entry.substr(pairStart)), std::string(parts[0]), std::string(parts[1])});
        } else if (parts.size() == 2 && !skus.empty()) {
            skus.back().properties += ";" + shown(entry);
        }
    }
    return skus;
}

LibraryItem LibraryItemFromRecord(std::string_view record, int packageLayout) {
    LibraryItem item;
    const int layout = NormalLayout(packageLayout);
    const std::vector<std::string> fields = RecordFields(record);
    if (fields.size() != static_cast<std::size_t>(ColumnCount(layout)))
        return item;
    const auto field = [&](std::string ItemData::*member) {
        const int column = FieldColumn(layout, member);
        return column < 0 ? std::string() : fields[static_cast<std::size_t>(column)];
    };
    item.itemNumber = field(&ItemData::num_id);
    item.title = field(&ItemData::title);
    item.price = field(&ItemData::price);
    item.stock = field(&ItemData::num);
    item.category = field(&ItemData::cid);
    item.skus = LibrarySkusFrom(field(&ItemData::skuProps),
                                field(&ItemData::propAlias) + ";" + field(&ItemData::input_custom_cpv));
    return item;
}

}  // namespace tallowin
