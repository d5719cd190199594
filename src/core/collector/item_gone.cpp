#include "collector/item_gone.h"

#include <string_view>

#include "collector/open_platform.h"

namespace tallowin {
namespace {

// The marketplace's not-found page, and the notices of a Taobao and a Tmall item page taken off the shelf.
constexpr std::string_view kGoneMarkers[] = {"您查看的宝贝不存在", "此宝贝已下架", "此商品已下架"};

}  // namespace

bool SaysItemGone(const ItemWork& item, long httpStatus) {
    if (httpStatus == 404 || httpStatus == 410)
        return true;
    if (item.openPlatform)
        return item.openPlatform->approveStatus == "instock";
    for (const std::string_view marker : kGoneMarkers) {
        if (item.pageText.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace tallowin
