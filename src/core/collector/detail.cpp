#include "collector/detail.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "collector/answers.h"
#include "collector/open_platform.h"
#include "collector/sib_sections.h"
#include "collector/sku_patterns.h"
#include "web/codepage.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

// The text from 1-based GBK byte `firstByte` on, at most `maxBytes` bytes. A character that begins before
// `firstByte` stays out, even when it reaches past it.
std::string GbkBytesFrom(std::string_view text, int firstByte, int maxBytes) {
    int offset = 0;
    std::size_t at = 0;
    while (at < text.size() && offset < firstByte - 1) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        offset += TextByteLength(text.substr(at, length));
        at += length;
    }
    return CutToGbkBytes(text.substr(std::min(at, text.size())), maxBytes);
}

// The service's answer bytes are taken as text: GBK unless the answer says otherwise.
std::string DynamicData(ItemWork& item, StageContext& context, const std::string& protocolRelative) {
    HttpVisitThreadedOptions options;
    options.extraHeaders = DynamicDataHeaders(context.endpoints, item.itemNumber);
    options.cancel = context.cancel;
    return AnswerText(item, context, context.requests.VisitThreaded("https:" + protocolRelative, options),
                      TextEncoding::Gbk, "动态数据（价格、库存、所在地）");
}

std::vector<std::string_view> KeysOf(const std::vector<SkuEntry>& skus) {
    std::vector<std::string_view> keys;
    keys.reserve(skus.size());
    for (const SkuEntry& sku : skus)
        keys.emplace_back(sku.key);
    return keys;
}

// The SKU entries last first, then what was there before: each entry goes in front of the ones before it.
std::string LastFirst(const std::vector<std::string>& entries, const std::string& before) {
    std::size_t size = before.size();
    for (const std::string& entry : entries)
        size += entry.size();
    std::string joined;
    joined.reserve(size);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        joined += *entry;
    return joined + before;
}

// The dynamic data read both ways: by the SKU's own entries where the answer has the sections that hold them, by
// the patterns after the SKU key where it has not (older layouts).
struct DynamicSkuData {
    SibSections sections;
    SkuKeyScanner patterns;
};

std::string SkuPrice(const SkuEntry& sku, const DynamicSkuData& sib, bool discount) {
    if (discount) {
        const std::optional<std::string> promoted = sib.sections.PromotionPrice(sku.key);
        std::string discounted = promoted ? *promoted : sib.patterns.FirstGroupAfterKey(sku.key, kDiscountPriceSuffix);
        if (!discounted.empty())
            return discounted;
    }
    return sku.price;
}

std::string SkuStock(const SkuEntry& sku, const DynamicSkuData& sib) {
    std::optional<std::string> stock = sib.sections.Stock(sku.key);
    return stock ? std::move(*stock) : sib.patterns.FirstGroupAfterKey(sku.key, kSkuStockSuffix);
}

// The SKU field: "price:stock::key;" for each SKU, last first, before what the field held. The stock is the page's,
// or the dynamic data's when `stockFromSib`. Nothing when the item's work was cancelled on the way.
std::optional<std::string> SkuField(const ItemWork& item, StageContext& context, const std::vector<SkuEntry>& skus,
                                    bool discount, bool stockFromSib) {
    // Once a pass is told to stop, the passes after it stop without asking again.
    bool stopped = false;
    const CancelHook cancel = [&stopped, &context] {
        return stopped || (stopped = context.cancel && context.cancel());
    };
    SibSections sections(item.sibText, cancel);
    // The patterns' pass over the whole text only for what the sections cannot answer.
    const bool patternsNeeded = (stockFromSib && !sections.HasStock()) || (discount && !sections.HasPromotions());
    const DynamicSkuData sib{
        std::move(sections),
        SkuKeyScanner(item.sibText, patternsNeeded ? KeysOf(skus) : std::vector<std::string_view>{}, cancel)};
    std::vector<std::string> entries;
    entries.reserve(skus.size());
    for (const SkuEntry& sku : skus) {
        if (cancel())
            return std::nullopt;
        const std::string stock = stockFromSib ? SkuStock(sku, sib) : sku.stock;
        entries.push_back(SkuPrice(sku, sib, discount) + ":" + stock + "::" + sku.key + ";");
    }
    return LastFirst(entries, item.data.skuProps);
}

void ParseTmall(ItemWork& item, StageContext& context) {
    const bool discount = context.options.zhj;
    const std::vector<SkuEntry> skus = TmallSkus(item.pageText);
    if (discount) {
        const std::string sellerId = TextBetween(item.pageText, "sellerId=", "&");
        item.sibText = DynamicData(
            item, context,
            "//" + context.endpoints.DetailSkipHost +
                "/service/getData/1/p1/item/detail/sib.htm?itemId=" + item.itemNumber + "&sellerId=" + sellerId +
                "&modules=dynStock,qrcode,viewer,price,contract,duty,xmpPromotion,delivery,sellerDetail,activity,fqg,"
                "zjys,coupon,couponActivity,soldQuantity");
    }
    const std::optional<std::string> skuProps = SkuField(item, context, skus, discount, false);
    if (!skuProps)
        return;
    static const PerlRegex kNegativePair(R"re(-\d*?:-\d*?;)re");
    item.data.skuProps = kNegativePair.ReplaceAll(*skuProps, "");

    SplitRegion(TextBetween(item.pageText, "region#引号 value=#引号", "#引号"), item.data.location_state,
                item.data.location_city);
    item.data.price = TextBetween(item.pageText, "reservePrice#引号:#引号", "#引号");
    item.data.num = TextBetween(item.pageText, "quantity#引号:", ",");
}

void ParseTaobao(ItemWork& item, StageContext& context) {
    const bool discount = context.options.zhj;
    const std::vector<SkuEntry> skus = TaobaoSkus(item.pageText);
    const std::string& host = context.endpoints.DetailSkipHost;
    std::string sibAddress = TextBetween(item.pageText, "wholeSibUrl      : '", "'");
    if (sibAddress.empty())
        sibAddress = "//" + host + "/" + TextBetween(item.pageText, "//" + host + "/", "'");
    item.sibText = DynamicData(item, context, sibAddress);

    std::optional<std::string> skuProps = SkuField(item, context, skus, discount, true);
    if (!skuProps)
        return;
    item.data.skuProps = std::move(*skuProps);

    std::string region = UnescapeJs(TextBetween(item.sibText, "sendCity#引号:#引号", "#引号"));
    if (region.empty())
        region = TextBetween(item.sibText, "location:'", "'");
    SplitRegion(region, item.data.location_state, item.data.location_city);
    item.data.price = TextBetween(item.pageText, "current_price#引号 value= #引号", "#引号");
    std::string num = TextBetween(item.sibText, "stock#引号:        #引号", "#引号");
    if (num.empty())
        num = TextBetween(item.sibText, "stock#引号:                                    #引号", "#引号");
    if (num.empty())
        num = TextBetween(item.sibText, "sellableQuantity#引号:", ",");
    item.data.num = num;
}

}  // namespace

std::string DynamicDataHeaders(const Endpoints& endpoints, const std::string& itemNumber) {
    return "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "Referer: https://" +
           endpoints.TaobaoItemHost + "/item.htm?id=" + itemNumber +
           "\r\n"
           "User-Agent: Mozilla/4.0\r\n"
           "Host: " +
           endpoints.DetailSkipHost +
           "\r\n"
           "Pragma: no-cache";
}

void SplitRegion(std::string_view written, std::string& state, std::string& city) {
    // A "\u0000" in the answer's string would move the split by a byte and reach the package.
    std::string region(written);
    std::erase_if(region, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    const bool longProvince =
        region.find("黑龙江") != std::string_view::npos || region.find("内蒙古") != std::string_view::npos;
    const int provinceBytes = longProvince ? 6 : 4;
    city = GbkBytesFrom(region, provinceBytes + 1, 100);
    state = CutToGbkBytes(region, provinceBytes);
    if (city.empty())
        city = state;
}

std::string MobileDiscountPrice(std::string_view mobileText) {
    std::string price = TextBetween(mobileText, "price\\#引号:\\#引号", "\\#引号");
    if (price.find('-') != std::string::npos)
        price = TextBetween(mobileText, "price\\#引号:\\#引号", "-");
    return price;
}

void ParseCategory(ItemWork& item, StageContext& /*context*/) {
    if (item.openPlatform) {
        item.data.cid = item.openPlatform->cid;
        return;
    }
    item.data.cid = TextBetween(item.pageText, "item%5f", "&");
    if (item.data.cid.empty())
        item.data.cid = TextBetween(item.pageText, "data-catid=#引号", "#引号");
}

void ParseCertificate(ItemWork& item, StageContext& /*context*/) {
    if (item.openPlatform || item.pageText.find("CCC证书编号:") == std::string::npos)
        return;
    const std::string code = TextBetween(item.pageText, "?wd=", "&ac=");
    item.data.qualification = "%7B%20%22var_org_auth_tri_c_code%22%20%3A%20%22" + code + "%22%20%7D";
}

void ParsePricesStockLocation(ItemWork& item, StageContext& context) {
    item.sibText.clear();
    if (item.openPlatform)
        TakeOpenPlatformItem(item, context.cancel);
    else if (item.isTmall)
        ParseTmall(item, context);
    else
        ParseTaobao(item, context);
}

void FetchMobileDetail(ItemWork& item, StageContext& context) {
    HttpVisitOptions options;
    options.cancel = context.cancel;
    item.propsText.clear();
    item.mobileText = AnswerText(
        item, context,
        context.requests.Visit(
            "http://" + context.endpoints.MobileDetailHost + "/cache/wdetail/5.0/?id=" + item.itemNumber, options),
        TextEncoding::Utf8, "手机详情（宝贝属性）");
    if (!context.options.zhj)
        return;
    // A failed request or an answer without a price keeps the page's price rather than leaving the item without.
    const std::string price = MobileDiscountPrice(item.mobileText);
    if (!price.empty())
        item.data.price = price;
}

void FetchDiscountPrice(ItemWork& item, StageContext& context) {
    if (context.options.zhj)
        FetchMobileDetail(item, context);
}

}  // namespace tallowin
