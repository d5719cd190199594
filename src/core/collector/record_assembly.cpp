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
    // The description stages keep quotes doubled, as their address patterns expect; the record doubles every
    // quote of a value itself, so the values go to it with their quotes single.
    item.description = ReplaceAll(item.description, "\"\"", "\"");
    item.wireless_desc = ReplaceAll(item.wireless_desc, "\"\"", "\"");
    item.has_warranty.assign(1, '0');  // assign: GCC 12 warns falsely on operator= with a literal here
    item.seller_cids.clear();
}

}  // namespace tallowin
