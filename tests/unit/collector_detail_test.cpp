/*
 * Checks the detail stages that fill an item's category, certificate, price, SKU list, stock and
 * location. Each page runs through ParseCategory, ParseCertificate, ParsePricesStockLocation and
 * FetchMobileDetail in that order. FixtureRequests answers by address prefix and logs every
 * request and header block. Hand-written pages cover the tmall and taobao layouts; pages generated
 * from the market model cover realistic size, both dynamic-data shapes and stops. Smaller tests
 * pin down SibSections, the key scanner against the pattern engine, region splitting, the property
 * list and the food fields.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "collector/detail.h"
#include "collector/open_platform.h"
#include "collector/properties.h"
#include "collector/sib_sections.h"
#include "collector/sku_patterns.h"
#include "item_model.h"
#include "web/codepage.h"
#include "web/http.h"
#include "web/regex.h"

namespace tallowin {
namespace {

// Answers by address prefix and records every request.
class FixtureRequests final : public PageRequests {
public:
    // answers maps address prefixes to UTF-8 bodies. addresses and headers grow in step, one entry
    // per request.
    std::map<std::string, std::string> answers;
    std::vector<std::string> addresses;
    std::vector<std::string> headers;

    std::string Visit(const std::string& address, const HttpVisitOptions& options) override {
        return Answer(address, options.extraHeaders);
    }
    std::string VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) override {
        return Answer(address, options.extraHeaders);
    }

private:
    // Prefixes are tried in the map's sorted order, where a prefix sorts before every longer key
    // it starts. So when two prefixes both match, the shorter one wins.
    std::string Answer(const std::string& address, const std::string& extra) {
        addresses.push_back(address);
        headers.push_back(extra);
        // The dynamic-data service sends GBK without a charset; the mobile service UTF-8.
        for (const auto& [prefix, answer] : answers) {
            // rfind from position 0 can only match at the start, so this is a starts-with test.
            if (address.rfind(prefix, 0) == 0)
                return address.find("skip.test") != std::string::npos ? Utf8ToGbk(answer) : answer;
        }
        return {};
    }
};

// The three hosts the stages build addresses from. The prefixes used in answers are written
// against these names.
Endpoints DetailEndpoints() {
    Endpoints endpoints;
    endpoints.TaobaoItemHost = "item.test";
    endpoints.DetailSkipHost = "skip.test";
    endpoints.MobileDetailHost = "m.test";
    return endpoints;
}

// What one run leaves behind: the filled data, the raw sib text, and the request log.
struct Detail {
    ItemData data;
    std::string sibText;
    std::vector<std::string> addresses;
    std::vector<std::string> headers;
};

// Runs the four stages in a fixed order on item 5001, with zhj set from discount. isTmall depends
// on the page containing the tmall marker, so one helper serves both layouts.
Detail RunDetailStages(const std::string& page, const std::map<std::string, std::string>& answers, bool discount) {
    FixtureRequests requests;
    requests.answers = answers;
    const Endpoints endpoints = DetailEndpoints();
    OptionSnapshot options;
    options.zhj = discount;
    // No stop hook, and a log that throws lines away.
    StageContext context{requests, endpoints, options, {}, [](const std::string&) {}};
    ItemWork item;
    item.itemNumber = "5001";
    item.pageText = page;
    item.isTmall = page.find("天猫Tmall") != std::string::npos;
    ParseCategory(item, context);
    ParseCertificate(item, context);
    ParsePricesStockLocation(item, context);
    FetchMobileDetail(item, context);
    return {item.data, item.sibText, requests.addresses, requests.headers};
}

// A tmall page with the category in the list link, a seller id, a two-entry skuMap with prices and
// stocks, the region, the reserve price and quantity, and a certificate number.
const std::string kTmallPage =
    "<div>天猫Tmall</div><a href=\"//list.test/?cat=item%5f50010850&x=1\">"
    "<a href=\"//shop.test/?sellerId=2200001&y=2\"></a>\n"
    "{\"skuMap\":{\";1627207:28320;20509:28314;\":{\"price\":\"59.00\",\"priceCent\":5900,\"skuId\":\"31\","
    "\"stock\":12},\";-1:-1001;20509:28315;\":{\"price\":\"60.00\",\"priceCent\":6000,\"skuId\":\"32\",\"stock\":0}}}\n"
    "<input name=\"region\" value=\"浙江杭州\">\n{\"reservePrice\":\"99.00\",\"quantity\":320,\"x\":1}\n"
    "CCC证书编号:<a href=\"//cert.test/s?wd=2019011606123456&ac=1\">";

// The same two SKUs in the first taobao layout, with blanks around the colons and an oversold
// field.
const std::string kTaobaoForm1Map =
    "{\";1627207:28320;20509:28314;\":{\"skuId\" : \"31\",\"oversold\": \"false\",\"price\" : \"59.00\",\"stock\" : "
    "\"2\"},\";-1:-3;20509:28315;\":{\"skuId\" : \"32\",\"oversold\": \"false\",\"price\" : \"61.00\",\"stock\" "
    ": \"0\"}}";
// The same two SKUs in the second, compact layout.
const std::string kTaobaoForm2Map =
    "{\";1627207:28320;20509:28314;\":{\"price\":\"59.00\",\"stock\":\"2\",\"skuId\":\"31\"},"
    "\";-1:-3;20509:28315;\":{\"price\":\"61.00\",\"stock\":\"0\",\"skuId\":\"32\"}}";
// The taobao head: a category attribute, the current price, and a //-address for the dynamic data,
// which the stage requests over https.
const std::string kTaobaoHead =
    "<meta charset=\"gbk\"><li data-catid=\"50000671\"></li><input name=\"current_price\" value= \"59.00\">\n"
    "wholeSibUrl      : '//skip.test/sib.htm?itemId=5001&sellerId=1',\n";
const std::string kSib =
    "{\"dynStock\":{\"stock\":        \"345\",\"sku\":{\";1627207:28320;20509:28314;\":{\"sellableQuantity\":7,"
    "\"stock\":7},\";-1:-3;20509:28315;\":{\"stock\":\"15\"}}},\"deliveryFee\":{\"sendCity\":"
    "\"\\u9ed1\\u9f99\\u6c5f\\u54c8\\u5c14\\u6ee8\"}}";

TEST(ParsePricesStockLocation, FixturePagesPerPath) {
    struct Case {
        const char* name;
        std::string page;
        std::map<std::string, std::string> answers;
        std::string cid, qualification, skuProps, price, num, state, city, firstAddress;
    };
    // skuProps lists each SKU as price:stock::key;, last map entry first. Stock is left empty when
    // the dynamic data is missing, failed, or is the time-out text. The certificate number comes
    // back inside a percent-encoded JSON object. For tmall without discount, the mobile request is
    // the only one, so the first and last addresses are the same.
    const std::vector<Case> cases = {
        {"tmall",
         kTmallPage,
         {},
         "50010850",
         "%7B%20%22var_org_auth_tri_c_code%22%20%3A%20%22"
         "2019011606123456"
         "%22%20%7D",
         "60.00:0::20509:28315;59.00:12::1627207:28320;20509:28314;",
         "99.00",
         "320",
         "浙江",
         "杭州",
         "http://m.test/cache/wdetail/5.0/?id=5001"},
        {"taobao form 1",
         kTaobaoHead + kTaobaoForm1Map,
         {{"https://skip.test/sib.htm", kSib}},
         "50000671",
         "",
         "61.00:15::-1:-3;20509:28315;59.00:7::1627207:28320;20509:28314;",
         "59.00",
         "345",
         "黑龙江",
         "哈尔滨",
         "https://skip.test/sib.htm?itemId=5001&sellerId=1"},
        {"taobao form 2, fallback sib address, 36-blank quantity, location marker",
         "<input name=\"current_price\" value= \"59.00\">\nvar s = '//skip.test/sib2.htm?id=5001';\n" + kTaobaoForm2Map,
         {{"https://skip.test/sib2.htm?id=5001",
           "{\";1627207:28320;20509:28314;\":{\"stock\":3},\"stock\":                                    \"88\","
           "location:'上海'}"}},
         "",
         "",
         "61.00:::-1:-3;20509:28315;59.00:3::1627207:28320;20509:28314;",
         "59.00",
         "88",
         "上海",
         "上海",
         "https://skip.test/sib2.htm?id=5001"},
        {"no SKU map, sellable quantity",
         kTaobaoHead,
         {{"https://skip.test/sib.htm", "{\"sellableQuantity\":41,location:'内蒙古呼和浩特'}"}},
         "50000671",
         "",
         "",
         "59.00",
         "41",
         "内蒙古",
         "呼和浩特",
         "https://skip.test/sib.htm?itemId=5001&sellerId=1"},
        {"failed sib",
         kTaobaoHead + kTaobaoForm2Map,
         {},
         "50000671",
         "",
         "61.00:::-1:-3;20509:28315;59.00:::1627207:28320;20509:28314;",
         "59.00",
         "",
         "",
         "",
         "https://skip.test/sib.htm?itemId=5001&sellerId=1"},
        {"time-out text in sib",
         kTaobaoHead + kTaobaoForm1Map,
         {{"https://skip.test/sib.htm", kTimeoutMessage}},
         "50000671",
         "",
         "61.00:::-1:-3;20509:28315;59.00:::1627207:28320;20509:28314;",
         "59.00",
         "",
         "",
         "",
         "https://skip.test/sib.htm?itemId=5001&sellerId=1"},
    };
    for (const Case& c : cases) {
        const Detail detail = RunDetailStages(c.page, c.answers, false);
        EXPECT_EQ(detail.data.cid, c.cid) << c.name;
        EXPECT_EQ(detail.data.qualification, c.qualification) << c.name;
        EXPECT_EQ(detail.data.skuProps, c.skuProps) << c.name;
        EXPECT_EQ(detail.data.price, c.price) << c.name;
        EXPECT_EQ(detail.data.num, c.num) << c.name;
        EXPECT_EQ(detail.data.location_state, c.state) << c.name;
        EXPECT_EQ(detail.data.location_city, c.city) << c.name;
        ASSERT_FALSE(detail.addresses.empty()) << c.name;
        EXPECT_EQ(detail.addresses.front(), c.firstAddress) << c.name;
        EXPECT_EQ(detail.addresses.back(), "http://m.test/cache/wdetail/5.0/?id=5001") << c.name;
    }
}

// The marketplace's answer names each SKU key under "originalPrice", "dynStock"."sku" and "promotion"."promoData",
// in that order: each SKU's stock and promotion price come from its own entries, whatever stands before them.
TEST(ParsePricesStockLocation, EachSkuItsOwnStockAndPromotionPrice) {
    const std::string a = "1627207:28320;20509:28314";
    const std::string b = "1627207:28320;20509:28315";
    const std::string c = "1627207:28341;20509:28314";
    // Every page entry says stock 1, so any other stock in the results must come from the dynamic
    // data.
    const std::string page = kTaobaoHead + "{\";" + a +
                             ";\":{\"price\":\"179.00\",\"stock\":\"1\",\"skuId\":\"1\"},\";" + b +
                             ";\":{\"price\":\"189.00\",\"stock\":\"1\",\"skuId\":\"2\"},\";" + c +
                             ";\":{\"price\":\"199.00\",\"stock\":\"1\",\"skuId\":\"3\"}}";
    // "def" follows the three keys but is not a SKU key, so it must never be taken for one.
    const std::string original = "\"originalPrice\":{\";" + a + ";\":{\"price\":\"179.00\"},\";" + b +
                                 ";\":{\"price\":\"189.00\"},\";" + c +
                                 ";\":{\"price\":\"199.00\"},\"def\":{\"price\":\"179.00\"}},";
    // Builds one dynStock.sku entry in the service's shape, with sellableQuantity equal to stock.
    const auto stockEntry = [](const std::string& key, const std::string& stock) {
        return "\";" + key + ";\":{\"holdQuantity\":0,\"oversold\":false,\"sellableQuantity\":" + stock +
               ",\"stock\":" + stock + "}";
    };
    // The overall stock of 512 is the value num must take.
    const std::string stock = "\"dynStock\":{\"holdQuantity\":0,\"sellableQuantity\":512,\"sku\":{" +
                              stockEntry(a, "500") + "," + stockEntry(b, "12") + "," + stockEntry(c, "0") +
                              "},\"stock\":512,\"stockType\":\"normal\"},";
    // b has no promotion; c lists two, the first one shown.
    const std::string promotion =
        "\"promotion\":{\"promoData\":{\";" + a +
        ";\":[{\"cart\":true,\"price\":\"99.90\",\"type\":\"店铺优惠\"}],\";" + c +
        ";\":[{\"cart\":true,\"price\":\"109.90\",\"type\":\"店铺优惠\"},{\"price\":\"150.00\"}],\"def\":[{\"cart\":"
        "true,\"price\":\"99.90\"}]},\"promoType\":\"normal\"}";
    const std::string real = "{\"code\":{\"code\":0},\"data\":{" + original + stock +
                             "\"deliveryFee\":{\"data\":{\"sendCity\":\"\\u4e0a\\u6d77\"}}," + promotion + "}}";
    // The same answer laid out with blanks and line breaks, and its stock as text.
    const std::string spaced = "{\"data\": {\n " + original +
                               "\n \"dynStock\" : { \"sellableQuantity\" : 512,\n  \"sku\" : {\n   \";" + c +
                               ";\" : { \"stock\" : \"0\" },\n   \";" + b + ";\" : {\"stock\":\"12\"},\n   \";" + a +
                               ";\" : {\"sellableQuantity\": 490, \"stock\" : 500 }\n  }\n },\n " + promotion + "\n}}";
    // In spaced, key a has sellableQuantity 490 but stock 500, and 500 is expected, so the stock
    // field is the one read.
    struct Case {
        const char* name;
        std::string pageText;
        std::string sib;
        std::string off, on;  // skuProps with the discount option off and on
    };
    // With discount on, a key with no promotion (b) keeps its page price, 189.00 in every row. A
    // key missing from the stock section gets an empty stock. Without the sections, each key's
    // first entry supplies its stock and price. The tmall row keeps the page's stocks 12 and 0 and
    // ignores the dynamic data's 3.
    const std::vector<Case> cases = {
        {"current shape", page, real, "199.00:0::" + c + ";189.00:12::" + b + ";179.00:500::" + a + ";",
         "109.90:0::" + c + ";189.00:12::" + b + ";99.90:500::" + a + ";"},
        {"blanks, line breaks, other order, stock as text", page, spaced,
         "199.00:0::" + c + ";189.00:12::" + b + ";179.00:500::" + a + ";",
         "109.90:0::" + c + ";189.00:12::" + b + ";99.90:500::" + a + ";"},
        {"a key the stock section does not name", page,
         "{\"data\":{" + original + "\"dynStock\":{\"sku\":{" + stockEntry(a, "500") + "," + stockEntry(c, "0") +
             "}}," + promotion + "}}",
         "199.00:0::" + c + ";189.00:::" + b + ";179.00:500::" + a + ";",
         "109.90:0::" + c + ";189.00:::" + b + ";99.90:500::" + a + ";"},
        {"without the sections: the key's first entry", page,
         "{\";" + a + ";\":{\"price\":\"88.00\",\"stock\":7},\";" + b + ";\":{\"stock\":\"8\"},\";" + c +
             ";\":{\"price\":\"77.00\",\"stock\":9}}",
         "199.00:9::" + c + ";189.00:8::" + b + ";179.00:7::" + a + ";",
         "77.00:9::" + c + ";189.00:8::" + b + ";88.00:7::" + a + ";"},
        {"tmall: the page's stock, the promotion price", kTmallPage,
         "{\"data\":{\"originalPrice\":{\";1627207:28320;20509:28314;\":{\"price\":\"59.00\"},\";-1:-1001;20509:28315;"
         "\":"
         "{\"price\":\"60.00\"}},\"dynStock\":{\"sku\":{\";1627207:28320;20509:28314;\":{\"stock\":3}}},\"promotion\":"
         "{\"promoData\":{\";-1:-1001;20509:28315;\":[{\"price\":\"45.50\"}]}}}}",
         "60.00:0::20509:28315;59.00:12::1627207:28320;20509:28314;",
         "45.50:0::20509:28315;59.00:12::1627207:28320;20509:28314;"},
    };
    for (const Case& test : cases) {
        for (const bool discount : {false, true}) {
            const Detail detail = RunDetailStages(test.pageText, {{"https://skip.test/", test.sib}}, discount);
            EXPECT_EQ(detail.data.skuProps, discount ? test.on : test.off) << test.name << " / " << discount;
        }
    }
    // num is the dynamic data's overall 512, not anything from the page.
    EXPECT_EQ(RunDetailStages(page, {{"https://skip.test/", real}}, false).data.num, "512");
}

// A stop while the sections are read leaves them unread: the stage's own check then ends the SKU loop.
TEST(SibSections, ReadOnlyWhatTheAnswerHolds) {
    // The first key's stock "5x" is not a plain number, so Stock gives "" for it. "1" is only a
    // prefix of real keys and finds nothing.
    const std::string text =
        "{\"dynStock\":{\"sku\":{\";1:2;\":{\"stock\":\"5x\"},\";1:3;\":{\"stock\":4}}},"
        "\"promotion\":{\"promoData\":{\";1:2;\":{\"price\":\"3.50\"}}}}";
    const SibSections sections(text);
    EXPECT_EQ(sections.Stock("1:2"), "");
    EXPECT_EQ(sections.Stock("1:3"), "4");
    EXPECT_EQ(sections.Stock("1"), "");
    EXPECT_EQ(sections.PromotionPrice("1:2"), "3.50");
    EXPECT_EQ(sections.PromotionPrice("1:3"), "");
    // A stop hook answering true leaves the sections unread. Stock then returns nullopt, which is
    // not the "" of a key looked for and not found.
    EXPECT_EQ(SibSections(text, [] { return true; }).Stock("1:3"), std::nullopt);
    // Empty text, sections of the wrong JSON type and a cut-off answer all count as unread and
    // give nullopt.
    for (const std::string& other : {std::string(), std::string("{\"dynStock\":\"sku\",\"promotion\":[1]}"),
                                     std::string("{\"dynStock\":{\"sku\":{\";1:3;\":{\"stock\":4}")}) {
        EXPECT_EQ(SibSections(other).PromotionPrice("1:3"), std::nullopt) << other;
    }
}

// A generated page of realistic size: 200 SKUs in a page of more than 300 KB, both kinds, both shapes of the
// dynamic data, discount on.
TEST(ParsePricesStockLocation, GeneratedPagesWithTwoHundredSkus) {
    for (const bool tmall : {true, false}) {
        for (const bool currentSib : {true, false}) {
            // The model's sale values are replaced with 20 colours and 10 sizes, giving 200 SKUs.
            market::MarketItem item = market::MarketItemModel("610000000001");
            item.tmall = tmall;
            item.currentSib = currentSib;
            item.saleValues.clear();
            for (int c = 0; c < 20; ++c)
                item.saleValues.push_back({"1627207", std::to_string(28320 + c), "色" + std::to_string(c),
                                           market::SaleValueKind::Standard, ""});
            for (int s = 0; s < 10; ++s)
                item.saleValues.push_back({"20509", std::to_string(28314 + s), "码" + std::to_string(s),
                                           market::SaleValueKind::Standard, ""});
            market::MarketState state{market::MarketOptions{}};
            // httpsHostPort points the markup's dynamic-data address at skip.test, the host
            // FixtureRequests answers.
            state.httpsHostPort = "skip.test";
            std::string page = std::string(tmall ? "<div>天猫Tmall</div>\n" : "") + market::DetailMarkup(item, state);
            // Ordinary description paragraphs pad the page past 300 KB, so the scans run at a
            // realistic size.
            while (page.size() < 300 * 1024)
                page += "<p style=\"color:#333\">纯棉透气，亲肤柔软，四季可穿。<img src=\"//img.test/a.jpg\"></p>\n";
            const Detail detail = RunDetailStages(page,
                                                  {{"https://skip.test/", market::DynamicDataAnswer(item, tmall)},
                                                   {"http://m.test/", market::MobileDetailAnswer(item)}},
                                                  true);
            std::string expected;
            // Prepending builds the expected list last SKU first, matching the reversed order the
            // stage writes.
            for (const market::MarketSku& sku : market::MarketSkus(item))
                expected = sku.discountPrice + ":" + std::to_string(sku.stock) + "::" + sku.key + ";" + expected;
            EXPECT_EQ(detail.data.skuProps, expected) << tmall << currentSib;
            EXPECT_EQ(detail.data.num, std::to_string(item.quantity)) << tmall << currentSib;
        }
    }
}

TEST(ParsePricesStockLocation, DynamicDataRequestCarriesTheFiveHeaderLinesInOrder) {
    // The first header block belongs to the dynamic-data request: five lines joined by CRLF, with
    // none after the last. The second block belongs to the mobile request.
    const Detail detail = RunDetailStages(kTaobaoHead, {}, false);
    ASSERT_EQ(detail.headers.size(), 2u);
    EXPECT_EQ(detail.headers[0],
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "Referer: https://item.test/item.htm?id=5001\r\nUser-Agent: Mozilla/4.0\r\nHost: skip.test\r\n"
              "Pragma: no-cache");
}

TEST(ParsePricesStockLocation, DiscountOptionTakesSibAndMobilePrices) {
    const std::string tmallSib =
        "{\"price\":{\";1627207:28320;20509:28314;\":{\"stock\":3},\";1627207:28320;20509:28314;\":{\"price\":"
        "\"49.00\",\"tagPrice\":\"59.00\"}}}";
    const std::string mobile = "{\"apiStack\":[{\"value\":\"{\\\"price\\\":\\\"88.00-120.00\\\"}\"}]}";
    const std::map<std::string, std::string> answers = {
        {"https://skip.test/service/getData/1/p1/item/detail/sib.htm?itemId=5001&sellerId=2200001&modules=dynStock,"
         "qrcode,viewer,price,contract,duty,xmpPromotion,delivery,sellerDetail,activity,fqg,zjys,coupon,"
         "couponActivity,soldQuantity",
         tmallSib},
        {"http://m.test/", mobile}};
    struct Case {
        bool discount;
        std::string skuProps, price;
        std::size_t requests;
    };
    // With zhj on, the tmall row takes 49.00 from the entry that carries a price for the first
    // key, and takes 88.00, the lower end of the mobile range, as the item price. With zhj off,
    // the dynamic data is never requested (one request in all) and the page's 99.00 stays.
    for (const Case& c : {Case{true, "60.00:0::20509:28315;49.00:12::1627207:28320;20509:28314;", "88.00", 2},
                          Case{false, "60.00:0::20509:28315;59.00:12::1627207:28320;20509:28314;", "99.00", 1}}) {
        const Detail detail = RunDetailStages(kTmallPage, answers, c.discount);
        EXPECT_EQ(detail.data.skuProps, c.skuProps) << c.discount;
        EXPECT_EQ(detail.data.price, c.price) << c.discount;
        EXPECT_EQ(detail.addresses.size(), c.requests) << c.discount;
    }
    // MobileDiscountPrice takes the first escaped price only and ignores later ones. Empty text
    // gives "".
    EXPECT_EQ(MobileDiscountPrice("x\\\"price\\\":\\\"45.50\\\",\\\"price\\\":\\\"1-2\\\""), "45.50");
    EXPECT_EQ(MobileDiscountPrice(""), "");
    // A failed mobile request keeps the page price.
    EXPECT_EQ(RunDetailStages(kTmallPage, {}, true).data.price, "99.00");
}

// Zero, tab and line-feed characters are dropped before splitting. A region of one two-character
// name fills both fields. The explicit length 15 is needed because the literal starts with a zero
// byte: 1 + 6 + 1 + 6 + 1 bytes.
TEST(SplitRegion, ProvinceAndCityCountedInGbkBytes) {
    struct Case {
        std::string region, state, city;
    };
    for (const Case& c : std::vector<Case>{{"浙江杭州", "浙江", "杭州"},
                                           {"黑龙江哈尔滨", "黑龙江", "哈尔滨"},
                                           {"内蒙古呼和浩特", "内蒙古", "呼和浩特"},
                                           {"上海", "上海", "上海"},
                                           {std::string("\0浙江\t杭州\n", 15), "浙江", "杭州"},
                                           {"", "", ""}}) {
        std::string state, city;
        SplitRegion(c.region, state, city);
        EXPECT_EQ(state, c.state) << c.region;
        EXPECT_EQ(city, c.city) << c.region;
    }
}

TEST(FirstGroupAfterKey, KeyMatchesItselfOnly) {
    // "." in a key would match any character if the key went into the pattern as it is.
    EXPECT_EQ(FirstGroupAfterKey("1x2;\":{\"stock\":5}", "1.2", kSkuStockSuffix), "");
    EXPECT_EQ(FirstGroupAfterKey("1.2;\":{\"stock\":5}", "1.2", kSkuStockSuffix), "5");
    // "(" would open a group if it were not escaped. A quoted stock of "6" comes back without its
    // quotes.
    EXPECT_EQ(FirstGroupAfterKey("(1;\":{\"stock\":\"6\"}", "(1", kSkuStockSuffix), "6");
}

// The substring scan of plain keys against the pattern engine on pages built to trip it.
TEST(FirstGroupAfterKey, SameGroupsAsThePatternEngine) {
    // The texts put keys inside longer keys, first matches that lack the wanted field, line
    // breaks, empty and odd values, and a 3000-digit number, all places where a hand-written scan
    // could drift from the engine.
    const std::vector<std::string> texts = {
        "",
        "1:2;\":{\"stock\":5}",
        "1:2;\":{\"sellableQuantity\":4}}1:2;\":{\"stock\":\"6\"}",
        "11:2;\":{\"x\":1}\n1:2;\":{\n\"stock\"\n:\n9}",
        "1:2;\":{\"stock\":}1:2;\":{\"stock\":\"\"",
        "1:2;\":{\"price\":\"1\"}1:2;x\"price\":\"49.00\"},1:2;\":{\"price\":\"}\"",
        "1:2;\":{\"price\":\"\n3\"}1:2;\":{\"price\":\"中文\"",
        "1:21:2;\":{\"stock\":7}1:2;\":{\"price\":\"8\"}",
        "-1:-2;\":{\"stock\":3,\"price\":\"4\"}\u00e9 1:2",
        std::string("1:2;\":{\"stock\":") + std::string(3000, '7') + "}",
    };
    const std::vector<std::string> keys = {"1:2", "-1:-2", "1:21:2", "2", ":", "1:2;\":{", "21:2", "1:2;"};
    const std::vector<std::string_view> allKeys(keys.begin(), keys.end());
    for (const std::string& text : texts) {
        // All keys found in one pass, as the stage asks for them, and each key alone.
        const SkuKeyScanner together(text, allKeys);
        for (const std::string& key : keys) {
            for (const std::string_view suffix : {kSkuStockSuffix, kDiscountPriceSuffix}) {
                // The reference compiles the escaped key plus the suffix and takes submatch 1, or
                // "" when nothing matches.
                RegexObject reference;
                reference.Create(EscapePattern(key) + std::string(suffix));
                const std::string expected = reference.Execute(text) > 0 ? reference.SubMatchText(1, 1) : "";
                EXPECT_EQ(FirstGroupAfterKey(text, key, suffix), expected) << text << " / " << key << " / " << suffix;
                EXPECT_EQ(together.FirstGroupAfterKey(key, suffix), expected)
                    << text << " / " << key << " / " << suffix;
            }
        }
    }
}

// A suffix the engine cannot compile has no match; it once sent the scanner and the engine path to each other
// until the stack ran out.
TEST(FirstGroupAfterKey, SuffixTheEngineRejectsFindsNothing) {
    // An unbalanced group and a reversed range do not compile, and both entry points must answer
    // "".
    EXPECT_EQ(FirstGroupAfterKey("1:2;\":{\"stock\":5}", "1:2", "(unclosed"), "");
    EXPECT_EQ(SkuKeyScanner("1:2;", {"1:2"}).FirstGroupAfterKey("1:2", "[z-a]"), "");
}

// A stop (or the item's time running out) is honoured inside the per-SKU loop, not only between stages.
TEST(ParsePricesStockLocation, StopEndsTheSkuLoop) {
    market::MarketItem model = market::MarketItemModel("610000000002");
    model.tmall = false;
    for (int c = 0; c < 200; ++c)
        model.saleValues.push_back(
            {"1627207", std::to_string(30000 + c), "色" + std::to_string(c), market::SaleValueKind::Standard, ""});
    market::MarketState state{market::MarketOptions{}};
    state.httpsHostPort = "skip.test";
    FixtureRequests requests;
    requests.answers = {{"https://skip.test/", market::DynamicDataAnswer(model, false)}};
    const Endpoints endpoints = DetailEndpoints();
    // The hook counts its calls and asks to stop from the fourth on. At most five calls shows the
    // 200-SKU loop checks it as it goes and leaves soon after.
    int asked = 0;
    StageContext context{requests, endpoints, OptionSnapshot{}, [&asked] { return ++asked > 3; },
                         [](const std::string&) {}};
    ItemWork item;
    item.itemNumber = model.number;
    item.pageText = market::DetailMarkup(model, state);
    ParsePricesStockLocation(item, context);
    EXPECT_LE(asked, 5);
    // A stopped loop leaves skuProps empty rather than partly filled.
    EXPECT_EQ(item.data.skuProps, "");
}

// The open platform's SKU list likewise: a stop ends it on the way and leaves the field as it was; without one, the
// list is every SKU, the last first, as the page's SKU field is.
TEST(ParsePricesStockLocation, StopEndsTheOpenPlatformSkuList) {
    // 5000 SKUs whose quantity is their own index. The item has no page text, so the open platform
    // list is what the stage reads.
    auto open = std::make_shared<OpenPlatformItem>();
    for (int i = 0; i < 5000; ++i)
        open->skus.push_back({"1627207:" + std::to_string(30000 + i) + ";20509:28314", "10.00", std::to_string(i)});
    FixtureRequests requests;
    const Endpoints endpoints = DetailEndpoints();
    int asked = 0;
    StageContext stopped{requests, endpoints, OptionSnapshot{}, [&asked] { return ++asked > 3; },
                         [](const std::string&) {}};
    ItemWork item;
    item.openPlatform = open;
    ParsePricesStockLocation(item, stopped);
    EXPECT_LE(asked, 5);
    EXPECT_EQ(item.data.skuProps, "");

    // Without a stop hook the whole list is written, starting from the field the stopped run left
    // empty.
    StageContext whole{requests, endpoints, OptionSnapshot{}, {}, [](const std::string&) {}};
    ParsePricesStockLocation(item, whole);
    std::string expected;
    for (const OpenPlatformSku& sku : open->skus)
        expected = sku.price + ":" + sku.quantity + "::" + sku.properties + ";" + expected;
    EXPECT_EQ(item.data.skuProps, expected);
}

// Each comma-separated piece of a value becomes its own name:value; entry. A doubled comma stays
// on the first piece, a semicolon inside a value becomes //, and an escaped quote is unescaped.
TEST(PropertyList, EntriesPerValuePiece) {
    struct Case {
        const char* name;
        std::string props;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"multi-values", R"([{"name":"颜色","value":"红色,蓝色"},{"name":"品牌","value":"样品"}])",
         "颜色:红色;颜色:蓝色;品牌:样品;"},
        {"doubled comma", R"([{"name":"规格","value":"a,,b,c"}])", "规格:a,;规格:b;规格:c;"},
        {"semicolon inside", R"([{"name":"材质","value":"棉;麻"}])", "材质:棉//麻;"},
        {"escaped quote", R"([{"name":"尺寸","value":"12\" 屏"}])", "尺寸:12\" 屏;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PropertyList("{\"data\":{\"props\":" + c.props + ",\"descInfo\":{}}}"), c.expected) << c.name;
    }
    // Data without a props array gives "".
    EXPECT_EQ(PropertyList("{\"data\":{}}"), "");
}

TEST(SplitFoodFields, FoodTable) {
    // The date keys with empty values, for rows without a production range. It starts with ";" to
    // close the "product_date_end:" written just before it.
    const std::string emptyDates = ";product_date_start:;stock_date_end:;stock_date_start:;";
    struct Case {
        const char* name;
        std::string props;
        std::string foodparame;
        std::string propsLeft;
    };
    // Food fields move from props into foodparame as a fixed, alphabetical list of key:value;
    // pairs, and the rest stay in props. The 厂名 value fills both factory and supplier. The licence
    // loses its blanks, and commas in 配料表 become full-width. Stock dates run from 1 to 8 days
    // after the production end, so 2015-12-28 gives 2015-12-29 to 2016-01-05. 水果种类 alone does not
    // make props food.
    const std::vector<Case> cases = {
        {"range", "品牌:样品;厂名:甲厂;配料表:水,糖;生产日期:2015-01-01 至 2015-06-30;",
         "contact:;design_code:;factory:甲厂;factory_site:;food_additive:;mix:水，糖;period:;plan_storage:;"
         "prd_license_no:;product_date_end:2015-06-30;product_date_start:2015-01-01;stock_date_end:2015-07-08;"
         "stock_date_start:2015-07-01;supplier:甲厂;",
         "品牌:样品;"},
        {"no range", "食品添加剂:无;保质期:180天;",
         "contact:;design_code:;factory:;factory_site:;food_additive:无;mix:;period:180天;plan_storage:;"
         "prd_license_no:;product_date_end:" +
             emptyDates + ";supplier:;",
         ""},
        {"厂名 twice", "厂名:A;配料表:米;厂名:A;",
         "contact:;design_code:;factory:A;factory_site:;food_additive:;mix:米;period:;plan_storage:;"
         "prd_license_no:;product_date_end:" +
             emptyDates + ";supplier:A;",
         ""},
        {"licence blanks", "生产许可证编号:SC1 2345 678;",
         "contact:;design_code:;factory:;factory_site:;food_additive:;mix:;period:;plan_storage:;"
         "prd_license_no:SC12345678;product_date_end:" +
             emptyDates + ";supplier:;",
         ""},
        {"水果种类 alone", "水果种类:苹果;",
         "contact:;design_code:;factory:;factory_site:;food_additive:;mix:;period:;plan_storage:;"
         "prd_license_no:;product_date_end:" +
             emptyDates + ";supplier:;",
         "水果种类:苹果;"},
        {"across month and year ends", "配料表:米;生产日期:2015-12-01 至 2015-12-28;",
         "contact:;design_code:;factory:;factory_site:;food_additive:;mix:米;period:;plan_storage:;"
         "prd_license_no:;product_date_end:2015-12-28;product_date_start:2015-12-01;stock_date_end:2016-01-05;"
         "stock_date_start:2015-12-29;supplier:;",
         ""},
        {"across a month end", "配料表:米;生产日期:2016/2/1 至 2016/2/29;",
         "contact:;design_code:;factory:;factory_site:;food_additive:;mix:米;period:;plan_storage:;"
         "prd_license_no:;product_date_end:2016-02-29;product_date_start:2016-02-01;stock_date_end:2016-03-08;"
         "stock_date_start:2016-03-01;supplier:;",
         ""},
        {"unreadable dates are written empty", "配料表:米;生产日期:去年 至 2015-13-40;",
         "contact:;design_code:;factory:;factory_site:;food_additive:;mix:米;period:;plan_storage:;"
         "prd_license_no:;product_date_end:;product_date_start:;stock_date_end:;stock_date_start:;supplier:;",
         ""},
        {"not food", "品牌:样品;厂名:甲厂;", "", "品牌:样品;厂名:甲厂;"},
    };
    for (const Case& c : cases) {
        std::string props = c.props;
        // foodparame starts as "stale", so each row shows it is overwritten, and emptied when
        // props hold no food field.
        std::string foodparame = "stale";
        SplitFoodFields(props, foodparame);
        EXPECT_EQ(foodparame, c.foodparame) << c.name;
        EXPECT_EQ(props, c.propsLeft) << c.name;
    }
}

}  // namespace
}  // namespace tallowin
