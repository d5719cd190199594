#pragma once
// The sample market's item-data channels and the item documents they answer with.
//
//   POST /item_get            the item proxy: body _id=N&m=md5(N + secret of the "99" channel)
//   GET  /direct/item?id=N    the direct address of "88" channels
//   GET  /router/rest         the open-platform gateway: taobao.item.get, signed; answers XML
//
// Items are made up from their number, so any number is an item. Every third item is a Tmall item (UTF-8 page
// whose title sits in the page script after byte 5000); the others are Taobao items with a title element (a GBK
// page unless the title holds a character GBK cannot hold). Some titles carry a double quote (written &quot; in
// the page) and some a character outside GBK. Faults: MarketState::SetFault(item number, ...), or
// MarketOptions::faultPercent for faults injected by item number.

#include <string>

#include "market.h"

namespace market {

// The goods every title of the market is made of, items and listings alike.
inline constexpr const char* kGoods[] = {"纯棉短袖T恤", "修身牛仔裤", "羊毛针织开衫", "真丝印花围巾", "帆布双肩包",
                                         "加厚保温杯",  "竹纤维毛巾", "陶瓷马克杯",   "手工编织草帽", "防水登山鞋"};

// The title as a shop owner reads it (UTF-8; a double quote is one double quote).
std::string MarketItemTitle(const std::string& itemNumber);
bool MarketItemIsTmall(const std::string& itemNumber);
// The item page as sent (GBK or UTF-8 bytes, declared in the page).
std::string MarketItemPage(const std::string& itemNumber, const MarketState& state);
// The gateway's answer for a good request: every field the channel asks for, told from the same item model as the
// item's pages and services (open_platform_answer.cpp).
std::string MarketItemXml(const std::string& itemNumber, const MarketState& state);

}  // namespace market
