#include "collector/sale_properties.h"

#include <initializer_list>
#include <optional>
#include <vector>

#include "collector/schema_index.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

void ReplaceIn(std::initializer_list<std::string*> texts, const std::string& from, const std::string& to) {
    for (std::string* text : texts)
        *text = ReplaceAll(*text, from, to);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

void ApplyRemovalOptions(ItemWork& item, StageContext& context) {
    item.data.propAlias = ReplaceAll(item.data.propAlias, "&mdash;", "—");
    if (context.options.xsby) {
        item.data.skuProps.clear();
        item.data.propAlias.clear();
        item.customValues.clear();
    }
    if (context.options.bmby)
        item.data.propAlias.clear();
}

namespace {

void MoveCustomValues(ItemWork& item, const CancelHook& cancel) {
    ItemData& data = item.data;
    // Colour-like sale properties that the listing tool only takes as the colour property.
    for (const std::string pid : {"1627975:", "1626984:"})
        if (Contains(data.propAlias, pid))
            ReplaceIn({&data.propAlias, &data.cateProps, &data.skuProps, &item.salePictures}, pid, "1627207:");
    if (item.customValues.empty())
        return;

    RegexObject custom;
    custom.Create(R"((\d*?)(:\d*?):)");
    const int count = custom.Execute(item.customValues);
    for (int i = 1; i <= count; ++i) {
        // Each value rewrites the SKU field again: an item of many values and SKUs stops when its time is up.
        if (cancel && cancel())
            return;
        const std::string p = custom.SubMatchText(i, 1);
        const std::string v = custom.SubMatchText(i, 2);
        // The standard values of the property, in schema order: ":" and the vid of each.
        std::optional<std::vector<std::string>> standards = ItemSchemaIndex(item).StandardVids(p);
        if (!standards) {
            RegexObject standard;
            standard.Create(R"(pid":)" + p + R"(,"prop_name":".*?","sort_order":.*?,"status":".*?","vid"(:\d*?)})");
            const int count = standard.Execute(item.Schema());
            standards.emplace();
            for (int j = 1; j <= count; ++j)
                standards->push_back(standard.SubMatchText(j, 1));
        }
        const auto vidOf = [&](int j) {
            return j <= static_cast<int>(standards->size()) ? (*standards)[static_cast<std::size_t>(j - 1)]
                                                            : std::string();
        };
        int j = 1;
        std::string chosen = vidOf(j);
        while (!chosen.empty() && (Contains(data.cateProps, p + chosen) || Contains(item.customValues, p + chosen) ||
                                   Contains(data.propAlias, p + chosen)))
            chosen = vidOf(++j);
        ReplaceIn({&item.customValues, &data.cateProps, &data.skuProps, &item.salePictures}, p + v, p + chosen);
    }
    data.propAlias += item.customValues;
    item.customValues.clear();
}

}  // namespace

void RewriteCustomSaleProperties(ItemWork& item, StageContext& context) {
    if (!context.options.zdyzbb)
        return;
    // The picture field ends with the sale-property entries, whose ids change here with the others.
    std::string& picture = item.data.picture;
    const bool saleAtEnd = std::string_view(picture).ends_with(item.salePictures);
    const std::string mainPictures = saleAtEnd ? picture.substr(0, picture.size() - item.salePictures.size()) : picture;
    MoveCustomValues(item, context.cancel);
    if (saleAtEnd)
        picture = mainPictures + item.salePictures;
}

}  // namespace tallowin
