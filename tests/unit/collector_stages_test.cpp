/*
 * Checks the collector stages on hand-built input by exact string comparison. FindTitle takes a
 * page's title from its title element, with the trailing hyphen-separated site part cut off and
 * entities replaced, or from a "title" key found after byte 5000. ReplaceTitleEntities,
 * SetFixedValues and FinishItemData each rewrite strings or an item's fields to fixed results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/detail_title.h"
#include "collector/record_assembly.h"

namespace tallowin {
namespace {

TEST(FindTitle, TitleElementThenTheScriptMarkerAfterByte5000) {
    struct Case {
        const char* name;
        std::string page;
        std::string title;
    };
    // 5000 blanks put the marker past byte 5000. In the fourth case the same padding goes after
    // the marker, so the marker sits before that byte and FindTitle returns an empty title.
    const std::string padding(5000, ' ');
    const std::vector<Case> cases = {
        {"title element", "<head><title>红色连衣裙-淘宝网</title></head>", "红色连衣裙"},
        {"marker after byte 5000", "<title>x-tmall.com天猫</title>" + padding + "{\"title\":\"真丝围巾\",", "真丝围巾"},
        {"marker in any letter case", "<title>x</title>" + padding + "{\"TITLE\":\"围巾\"", "围巾"},
        {"marker before byte 5000 is not used", "{\"title\":\"早\"}" + padding, ""},
        {"no title", "<html></html>", ""},
        {"entities", "<title>A&amp;B &quot;大&quot; &lt;1&gt; &middot;&deg;&ldquo;x&rdquo;-淘宝网</title>",
         "A&B \"大\" <1> ·°“x”"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTitle(c.page), c.title) << c.name;
}

TEST(ReplaceTitleEntities, ReplacesInTheFixedOrder) {
    // &amp; is replaced first, so "&amp;quot;" becomes "&quot;" and then a double quote.
    EXPECT_EQ(ReplaceTitleEntities("&amp;quot; &apos;&rsquo;&mdash;&lsquo;"), "\" '’—‘");
}

TEST(SetFixedValues, EveryItemStartsWithTheFixedFields) {
    ItemWork item;
    item.data.valid_thru = "3";
    item.data.skuProps = "x";
    item.data.features = "f";
    item.salePvList = "y";
    Endpoints endpoints;
    // Both methods answer with an empty string, so any page SetFixedValues asked for would come
    // back empty.
    struct NoRequests final : PageRequests {
        std::string Visit(const std::string&, const HttpVisitOptions&) override { return {}; }
        std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return {}; }
    } requests;
    StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    SetFixedValues(item, context);
    EXPECT_EQ(item.data.valid_thru, "7");
    EXPECT_EQ(item.data.freight_payer, "0");
    EXPECT_EQ(item.data.upload_fail_msg, "200");
    EXPECT_EQ(item.data.skuProps, "");
    EXPECT_EQ(item.data.features, "");
    EXPECT_EQ(item.salePvList, "");
}

TEST(FinishItemData, EntitiesWarrantyShopCategoriesAndSingleQuotes) {
    ItemData item;
    item.propAlias = "1:2:&quot;红&quot;&lt;b&gt;";
    item.inputValues = "&quot;&amp;gt;&gt;&lt;";
    item.seller_cids = "12";
    item.has_warranty = "1";
    item.description = "<img src=\"\"http://p/a.jpg\"\">14\"\"";
    item.wireless_desc = "<wapDesc><img>\"\"</img></wapDesc>";
    FinishItemData(item);
    EXPECT_EQ(item.description, "<img src=\"http://p/a.jpg\">14\"");
    EXPECT_EQ(item.wireless_desc, "<wapDesc><img>\"</img></wapDesc>");
    // In propAlias each &quot; becomes two single quotes and &lt; and &gt; are decoded. In
    // inputValues "&amp;gt;" is kept while the bare &gt; and &lt; are decoded.
    EXPECT_EQ(item.propAlias, "1:2:''红''<b>");
    EXPECT_EQ(item.inputValues, "''&amp;gt;><");
    EXPECT_EQ(item.seller_cids, "");
    EXPECT_EQ(item.has_warranty, "0");
}

}  // namespace
}  // namespace tallowin
