#include "collector/record_assembly.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "web/text.h"

namespace tallowin {

namespace {

std::string ReplaceInOrder(std::string text,
                           std::initializer_list<std::pair<std::string_view, std::string_view>> steps) {
    for (const auto& [from, to] : steps)
        text = ReplaceAll(text, from, to);
    return text;
}

}  // namespace

void FinishItemData(ItemData& item) {
    item.propAlias = ReplaceInOrder(item.propAlias, {{"&quot;", "''"}, {"&lt;", "<"}, {"&gt;", ">"}});
    item.inputValues = ReplaceInOrder(item.inputValues, {{"&quot;", "''"}, {"&gt;", ">"}, {"&lt;", "<"}});
    item.has_warranty.assign(1, '0');  // assign: GCC 12 warns falsely on operator= with a literal here
    item.seller_cids.clear();
}

}  // namespace tallowin
