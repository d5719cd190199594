/*
 * Turns one package record into the values the copied-items library keeps. The record is split
 * into fields and checked against the layout's column count. Each wanted value is then read from
 * the column the layout gives for that ItemData member. The SKU field is parsed into one entry per
 * SKU and named by NamedSkus from the alias and custom-value fields.
 */
#include "package/library_item.h"

#include "package/item_record.h"
#include "package/record_layout.h"

namespace tallowin {

std::vector<SkuValue> LibrarySkusFrom(std::string_view skuProps, std::string_view aliases) {
    std::vector<SkuValue> skus;
    // Entries split at ';'; empty ones from ";;" or a trailing ';' are skipped.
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
            // Example: "10.5:3:x:1627207:28320;20509:28315" gives one SKU with price "10.5", stock
            // "3" and properties "1627207:28320;20509:28315"; pairStart is 4 + 1 + 1 + 3 = 9,
            // skipping three parts and their colons.
            const std::size_t pairStart = parts[0].size() + parts[1].size() + parts[2].size() + 3;
            skus.push_back({std::string(entry.substr(pairStart)), std::string(parts[0]), std::string(parts[1])});
        } else if (parts.size() == 2 && !skus.empty()) {
            skus.back().properties.append(";").append(entry);
        }
    }
    return NamedSkus(std::move(skus), aliases);
}

LibraryItem LibraryItemFromRecord(std::string_view record, int packageLayout) {
    LibraryItem item;
    const int layout = NormalLayout(packageLayout);
    const std::vector<std::string> fields = RecordFields(record);
    // A wrong field count returns an item with every value empty, including the item number.
    if (fields.size() != static_cast<std::size_t>(ColumnCount(layout)))
        return item;
    const auto field = [&](std::string ItemData::*member) {
        const int column = FieldColumn(layout, member);
        // A member the layout lacks (negative column) reads as empty.
        return column < 0 ? std::string() : fields[static_cast<std::size_t>(column)];
    };
    item.itemNumber = field(&ItemData::num_id);
    item.title = field(&ItemData::title);
    item.price = field(&ItemData::price);
    item.stock = field(&ItemData::num);
    item.category = field(&ItemData::cid);
    // The two alias fields are joined with ';' so NamedSkus reads them as one list.
    item.skus = LibrarySkusFrom(field(&ItemData::skuProps),
                                field(&ItemData::propAlias) + ";" + field(&ItemData::input_custom_cpv));
    return item;
}

}  // namespace tallowin
