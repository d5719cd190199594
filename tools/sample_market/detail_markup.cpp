/*
 * Builds the item-page markup and the JSON answers of the dynamic-data and mobile services from
 * one MarketItem. MarketSkus expands the item's sale values into SKUs with derived prices,
 * promotion prices and stock. Each SKU map writer and both dynamic-data shapes call MarketSkus
 * afresh, so page and services agree for the same item. DetailMarkup picks the SKU map form by
 * item.tmall and reads the dynamic-data host and the layout option from MarketState.
 * DynamicDataAnswer picks the current or the older shape by item.currentSib.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "item_model.h"

namespace market {
namespace {

// The HTTPS host:port when the state has one, else the HTTP one; the page's sib address is built
// from it.
std::string DetailSkipHostOf(const MarketState& state) {
    return state.httpsHostPort.empty() ? state.httpHostPort : state.httpsHostPort;
}

// Takes the last six digits of the item number (the whole number if it is shorter), multiplies
// them by 1000, adds the SKU index and adds the fixed base. Example: number 1234567 gives
// "234567", and index 2 gives 3100000000 + 234567000 + 2 = 3334567002. IDs of one item stay
// distinct only while the index is below 1000. std::stoull throws on a tail that is not digits.
std::string SkuId(const MarketItem& item, std::size_t index) {
    return std::to_string(3100000000ULL +
                          std::stoull(item.number.substr(item.number.size() > 6 ? item.number.size() - 6 : 0)) * 1000 +
                          index);
}

// Writes the skuMap inside valItemInfo, with each key wrapped in ';' as in
// ";1627207:28320;20509:28314;". priceCent is the integer part of the price times 100:
// std::stoi("41.00") stops at the dot, so the result is 4100.
std::string TmallSkuMap(const MarketItem& item) {
    std::string map = "{\"valItemInfo\":{\"skuMap\":{";
    const std::vector<MarketSku> skus = MarketSkus(item);
    for (std::size_t i = 0; i < skus.size(); ++i) {
        const MarketSku& sku = skus[i];
        map += (i > 0 ? "," : "");
        map += "\";" + sku.key + ";\":{\"price\":\"" + sku.price +
               "\",\"priceCent\":" + std::to_string(std::stoi(sku.price) * 100) + ",\"skuId\":\"" + SkuId(item, i) +
               "\",\"stock\":" + std::to_string(sku.stock) + "}";
    }
    // Closes skuMap, adds an empty propertyPics, and closes valItemInfo and the outer object.
    return map + "},\"propertyPics\":{}}}";
}

// A bare object with the same keys. Both forms quote stock as a string, whereas the other map
// writes it as a number.
std::string TaobaoSkuMap(const MarketItem& item) {
    std::string map = "{";
    const std::vector<MarketSku> skus = MarketSkus(item);
    for (std::size_t i = 0; i < skus.size(); ++i) {
        const MarketSku& sku = skus[i];
        map += (i > 0 ? "," : "");
        // skuForm 1 puts skuId first, adds a string oversold and lays out the entry with newlines
        // and tabs. Any other form writes a compact price, stock, skuId entry.
        if (item.skuForm == 1) {
            map += "\";" + sku.key + ";\":{\"skuId\" : \"" + SkuId(item, i) +
                   "\",\n\t\"oversold\": \"false\",\n\t\"price\" : \"" + sku.price + "\",\n\t\"stock\" : \"" +
                   std::to_string(sku.stock) + "\"\n}";
        } else {
            map += "\";" + sku.key + ";\":{\"price\":\"" + sku.price + "\",\"stock\":\"" + std::to_string(sku.stock) +
                   "\",\"skuId\":\"" + SkuId(item, i) + "\"}";
        }
    }
    return map + "}";
}

// "\uXXXX" for every character outside ASCII, as the service writes sendCity.
std::string JsEscaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::uint32_t code = lead & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
        // Stops at the end of the text for a cut-short sequence. i still advances by the full
        // length, and that ends the outer loop.
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(code));
        out += hex;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

}  // namespace

// Splits the sale values by pid: pid 20509 is a size and every other pid is a colour. Each colour
// is then crossed with each size, colour by colour, so n runs over colours times sizes. With no
// colours or no sizes the result is empty.
std::vector<MarketSku> MarketSkus(const MarketItem& item) {
    std::vector<const MarketSaleValue*> colours;
    std::vector<const MarketSaleValue*> sizes;
    for (const MarketSaleValue& value : item.saleValues)
        (value.pid == "20509" ? sizes : colours).push_back(&value);
    std::vector<MarketSku> skus;
    // std::stoi reads only the integer part of the price; for example, "41.00" gives 41.
    const int base = std::stoi(item.price);
    for (const MarketSaleValue* colour : colours) {
        for (const MarketSaleValue* size : sizes) {
            const int n = static_cast<int>(skus.size());
            // For item.tmall, a custom colour (a vid starting with '-') gets "-1" in place of its
            // pid in the key.
            const bool negative = item.tmall && !colour->vid.empty() && colour->vid[0] == '-';
            MarketSku sku;
            sku.key = (negative ? "-1" : colour->pid) + ":" + colour->vid + ";" + size->pid + ":" + size->vid;
            // Prices cycle from base to base+4. With base 41, SKUs 0 to 6 cost 41, 42, 43, 44, 45,
            // 41 and 42.
            sku.price = std::to_string(base + n % 5) + ".00";
            // Every SKU its own promotion price and its own stock, so that one read from another SKU's entry shows.
            const int promotionCents = (base - 10) * 100 + n * 10;
            // With base 41 and n = 3, promotionCents = 3100 + 30 = 3130, which is written "31" "."
            // "3" "0", giving "31.30". Only the tenths vary; the hundredths digit is a fixed "0".
            sku.discountPrice =
                std::to_string(promotionCents / 100) + "." + std::to_string(promotionCents / 10 % 10) + "0";
            // Under currentSib the SKU with n == 1 is the one without a promotion, and its
            // discountPrice falls back to its price. Without currentSib every SKU is promoted.
            sku.promoted = !item.currentSib || n != 1;
            if (!sku.promoted)
                sku.discountPrice = sku.price;
            // Stock for n = 0, 1, 5 and 6 is 11, 48, 196 and 33 (6*37+11 = 233, and 233 % 200 =
            // 33), plus stockShift.
            sku.stock = (n * 37 + 11) % 200 + item.stockShift;
            skus.push_back(sku);
        }
    }
    return skus;
}

std::string SkuMapMarkup(const MarketItem& item) {
    return item.tmall ? TmallSkuMap(item) : TaobaoSkuMap(item);
}

namespace {

std::string LocationMembers(const MarketItem& item) {
    return item.sendCity
               ? "\"deliveryFee\":{\"data\":{\"sendCity\":\"" + JsEscaped(item.region) + "\",\"serviceInfo\":{}}},"
               : "\"deliveryFee\":{\"data\":{\"serviceInfo\":{}}},location:'" + item.region + "',";
}

// The marketplace's current shape: each SKU key under "originalPrice", then under "dynStock"."sku" (between the
// item's own sellable quantity and its total stock), then under "promotion"."promoData" with a "def" entry for the
// item. The Tmall variant has the same sections.
std::string CurrentDynamicDataAnswer(const MarketItem& item) {
    const std::vector<MarketSku> skus = MarketSkus(item);
    std::string original;
    std::string stock;
    std::string promotions;
    // Every entry ends with a comma. In original and promotions the "def" entry that follows comes
    // after that comma; stock has nothing after it, so its last comma is dropped below.
    for (const MarketSku& sku : skus) {
        original += "\";" + sku.key + ";\":{\"price\":\"" + sku.price + "\"},";
        stock += "\";" + sku.key +
                 ";\":{\"holdQuantity\":0,\"oversold\":false,\"sellableQuantity\":" + std::to_string(sku.stock) +
                 ",\"stock\":" + std::to_string(sku.stock) + "},";
        // An unpromoted SKU is left out of promoData altogether.
        if (sku.promoted)
            promotions += "\";" + sku.key + ";\":[{\"cart\":true,\"price\":\"" + sku.discountPrice +
                          "\",\"type\":\"店铺优惠\"},{\"cart\":false,\"price\":\"" + sku.price +
                          "\",\"type\":\"无优惠\"}],";
    }
    if (!stock.empty())
        stock.pop_back();
    const std::string quantity = std::to_string(item.quantity);
    return "{\"code\":{\"code\":0,\"message\":\"SUCCESS\"},\"data\":{\"originalPrice\":{" + original +
           "\"def\":{\"price\":\"" + item.price +
           "\"}},\"dynStock\":{\"holdQuantity\":0,\"sellableQuantity\":" + quantity + ",\"sku\":{" + stock +
           "},\"stock\":" + quantity + ",\"stockType\":\"normal\"}," + LocationMembers(item) +
           "\"promotion\":{\"promoData\":{" + promotions + "\"def\":[{\"cart\":true,\"price\":\"" +
           (skus.empty() ? item.price : skus.front().discountPrice) +
           "\",\"type\":\"店铺优惠\"}]},\"promoType\":\"normal\"},\"soldQuantity\":{\"soldTotalCount\":12}}}";
}

}  // namespace

// currentSib items get the current shape whatever tmallModules says. Otherwise the stock and price
// entries are joined with commas, with price holding the discount price and tagPrice the list
// price.
std::string DynamicDataAnswer(const MarketItem& item, bool tmallModules) {
    if (item.currentSib)
        return CurrentDynamicDataAnswer(item);
    const std::vector<MarketSku> skus = MarketSkus(item);
    std::string stock;
    std::string prices;
    for (std::size_t i = 0; i < skus.size(); ++i) {
        stock += (i > 0 ? "," : "");
        stock += "\";" + skus[i].key + ";\":{\"oversold\":false,\"sellableQuantity\":" + std::to_string(skus[i].stock) +
                 ",\"stock\":" + std::to_string(skus[i].stock) + "}";
        prices += (i > 0 ? "," : "");
        prices += "\";" + skus[i].key + ";\":{\"price\":\"" + skus[i].discountPrice + "\",\"tagPrice\":\"" +
                  skus[i].price + "\"}";
    }
    // With tmallModules the same entries go under inventoryDO.skuQuantity and
    // itemPriceResultDO.priceInfo, and no location members are written.
    if (tmallModules) {
        return "{\"isSuccess\":true,\"defaultModel\":{\"inventoryDO\":{\"skuQuantity\":{" + stock +
               "},\"totalQuantity\":" + std::to_string(item.quantity) + "},\"itemPriceResultDO\":{\"priceInfo\":{" +
               prices + "}},\"soldQuantity\":{\"soldTotalCount\":12}}}";
    }
    std::string quantity;
    // Forms 0 and 1 differ only in the blanks before the quoted stock value. Any other value
    // writes an unquoted sellableQuantity.
    if (item.quantityForm == 0) {
        quantity = "\"stock\":        \"" + std::to_string(item.quantity) + "\",";
    } else if (item.quantityForm == 1) {
        quantity = "\"stock\":                                    \"" + std::to_string(item.quantity) + "\",";
    } else {
        quantity = "\"sellableQuantity\":" + std::to_string(item.quantity) + ",";
    }
    return "{\"code\":{\"code\":0,\"message\":\"SUCCESS\"},\"data\":{\"dynStock\":{" + quantity + "\"sku\":{" + stock +
           "}}," + LocationMembers(item) + "\"promotion\":{\"promoData\":{" + prices + "}}}}";
}

// Joins the props in order as name/value objects; values go in as stored, so any escaping must
// already be in them. apiStack's value is a JSON string that holds further JSON, hence the escaped
// quotes, and it carries mobilePrice as the promotion price.
std::string MobileDetailAnswer(const MarketItem& item) {
    std::string props;
    for (const auto& [name, value] : item.props)
        props += std::string(props.empty() ? "" : ",") + "{\"name\":\"" + name + "\",\"value\":\"" + value + "\"}";
    return "{\"api\":\"wdetail\",\"v\":\"5.0\",\"ret\":[\"SUCCESS::调用成功\"],\"data\":{\"itemInfoModel\":{\"itemId\":"
           "\"" +
           item.number + "\"},\"props\":[" + props +
           "],\"descInfo\":{\"briefDescUrl\":\"\"},\"apiStack\":[{\"name\":\"esi\",\"value\":\"{\\\"data\\\":{"
           "\\\"itemInfoModel\\\":{\\\"priceUnits\\\":[{\\\"name\\\":\\\"促销\\\",\\\"price\\\":\\\"" +
           item.mobilePrice + "\\\"}]}}}\"}]}}";
}

// item.tmall chooses between two layouts. One is a TShop.Setup script with the skuMap plus a
// hidden region input. The other is a Hub.config sku block whose sib address points at the
// dynamic-data host. changedLayout renames the price field in both.
std::string DetailMarkup(const MarketItem& item, const MarketState& state) {
    const std::string skipHost = DetailSkipHostOf(state);
    std::string html;
    if (item.tmall) {
        html += "<a class=\"crumb\" href=\"//list.example/search?cat=item%5f" + item.cid + "&sort=s\">类目</a>\n";
        html += "<a class=\"shop\" href=\"//shop.example/view?sellerId=2200001&shopId=1\">店铺</a>\n";
        html += "<script>TShop.Setup(" + TmallSkuMap(item) + ");</script>\n";
        html += "<input type=\"hidden\" name=\"region\" value=\"" + item.region + "\" />\n";
        const char* priceName = state.Options().changedLayout ? "listPrice" : "reservePrice";
        html += "<script>var detail = {\"" + std::string(priceName) + "\":\"" + item.price +
                "\",\"quantity\":" + std::to_string(item.quantity) + ",\"sold\":3};</script>\n";
    } else {
        html += "<div id=\"detail\" data-catid=\"" + item.cid + "\"></div>\n";
        const char* priceName = state.Options().changedLayout ? "now_price" : "current_price";
        html += "<input type=\"hidden\" name=\"" + std::string(priceName) + "\" value= \"" + item.price + "\" />\n";
        // The sib address carries the item number, a fixed seller and a fixed module list.
        // wholeSibUrl decides whether it is written under wholeSibUrl or under sibUrl.
        const std::string sib = "//" + skipHost + "/sib.htm?itemId=" + item.number +
                                "&sellerId=2200001&modules=dynStock,qrcode,viewer,price,duty,xmpPromotion,delivery";
        html += "<script>\nHub.config.set('sku', {\n";
        html += item.wholeSibUrl ? "    wholeSibUrl      : '" + sib + "',\n" : "    sibUrl: '" + sib + "',\n";
        html += "    valItemInfo      : {skuMap     : " + TaobaoSkuMap(item) + "}\n});\n</script>\n";
    }
    // The certificate list entry appears only when the item has a certificate code.
    if (!item.certificate.empty()) {
        html += "<li>CCC证书编号:<a href=\"//cert.example/s?wd=" + item.certificate + "&ac=1\">" + item.certificate +
                "</a></li>\n";
    }
    return html;
}

}  // namespace market
