#pragma once
// The item page's details: category, certificate, prices with stock and location per SKU, and the mobile
// detail service's answer.

#include <string>
#include <string_view>

#include "collector/item_work.h"

namespace tallowin {

// The five header lines of the dynamic-data request, joined by "\r\n" with no final line break.
std::string DynamicDataHeaders(const Endpoints& endpoints, const std::string& itemNumber);

// Province and city of a region text such as 浙江杭州, cut at GBK byte 4 (6 for 黑龙江 and 内蒙古).
void SplitRegion(std::string_view region, std::string& state, std::string& city);

// The discounted price of the mobile detail, the lower bound of a range; "" when it has none.
std::string MobileDiscountPrice(std::string_view mobileText);

void ParseCategory(ItemWork& item, StageContext& context);
void ParseCertificate(ItemWork& item, StageContext& context);
void ParsePricesStockLocation(ItemWork& item, StageContext& context);
void FetchMobileDetail(ItemWork& item, StageContext& context);
// A re-check's use of the mobile detail: its discounted price, asked for only when the options take that price.
void FetchDiscountPrice(ItemWork& item, StageContext& context);

}  // namespace tallowin
