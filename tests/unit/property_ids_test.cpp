/*
 * Tests how a listing's property text is turned into category pairs, input pids, input values and
 * aliases, checked against a category schema built from JSON fragments. It also tests the
 * PropsText list that this conversion rewrites entry by entry, the removal options, and the moving
 * of custom sale values onto free standard ones. Each test fills an ItemWork and builds a
 * StageContext around a request stub that returns empty text. It then sets the option under test,
 * calls one stage function and compares the item's fields. The schema helpers end every entry with
 * a comma, so entries can be joined by plain concatenation into one schema string.
 */
#include "collector/property_ids.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "collector/props_text.h"
#include "collector/sale_properties.h"
#include "web/text.h"

namespace tallowin {
namespace {

// PageRequests stub whose two visit methods return an empty string, so the outcome rests only on
// the item's own fields and the schema.
struct NoRequests final : PageRequests {
    std::string Visit(const std::string&, const HttpVisitOptions&) override { return {}; }
    std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return {}; }
};

// Schema entry for an item property that is enumerable and accepts input but is not a sale
// property. parentPid and parentVid stay "0" except for child properties, such as the series case,
// where each series pid hangs on one brand value.
std::string Prop(const std::string& name, const std::string& pid, const std::string& parentPid = "0",
                 const std::string& parentVid = "0") {
    return R"({"is_color_prop":false,"is_enum_prop":true,"is_input_prop":true,"is_item_prop":true,"is_key_prop":false,"is_sale_prop":false,"multi":false,"must":false,"name":")" +
           name + R"(","parent_pid":)" + parentPid + R"(,"parent_vid":)" + parentVid + R"(,"pid":)" + pid +
           R"(,"sort_order":0,"status":"normal"},)";
}

// Schema entry for a sale property, always under pid 1627207, the pid of the item's sale pairs.
// Only the colour, input and must flags vary, so the removal cases can cover different flag
// combinations.
std::string SaleProp(const std::string& name, bool colour, bool input, bool must) {
    const auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    return R"({"is_color_prop":)" + b(colour) + R"(,"is_enum_prop":true,"is_input_prop":)" + b(input) +
           R"(,"is_item_prop":false,"is_key_prop":false,"is_sale_prop":true,"multi":true,"must":)" + b(must) +
           R"(,"name":")" + name +
           R"(","parent_pid":0,"parent_vid":0,"pid":1627207,"sort_order":0,"status":"normal"},)";
}

// Schema entry for one value of property pid; its alias repeats its name, and prop_name repeats
// the property's name.
std::string Value(const std::string& pid, const std::string& vid, const std::string& name,
                  const std::string& propName) {
    return R"({"name":")" + name + R"(","name_alias":")" + name + R"(","pid":)" + pid + R"(,"prop_name":")" + propName +
           R"(","sort_order":0,"status":"normal","vid":)" + vid + "},";
}

// Brand property 20000 with two listed values, shared by the brand, model and child-property
// cases.
const std::string kBrand =
    Prop("品牌", "20000") + Value("20000", "3270001", "简素", "品牌") + Value("20000", "3270002", "山岚", "品牌");
const std::string kMaterial = Prop("材质", "20021") + Value("20021", "105255", "棉", "材质");

// Sale markup item as the plain form writes it: the pid:vid pair in data-value and the name only
// in the span. TmallValue adds the name as a title attribute as well.
std::string TaobaoValue(const std::string& pv, const std::string& name) {
    return "<li data-value=\"" + pv + "\">\n<a href=\"#\"><span>" + name + "</span></a></li>\n";
}
std::string TmallValue(const std::string& pv, const std::string& name) {
    return "<li data-value=\"" + pv + "\" title=\"" + name + "\">\n<a href=\"#\"><span>" + name + "</span></a></li>\n";
}

// Each case gives a schema, the props text, optional page markup, the Tmall flag and the zly
// option, together with the four output fields expected after one conversion.
TEST(ConvertProperties, EdgeCases) {
    struct Case {
        const char* name;
        std::string schema;
        std::string props;
        std::string page;
        bool tmall;
        bool cut;
        std::string cateProps;
        std::string inputPids;
        std::string inputValues;
        std::string propAlias;
    };
    // Every item gets this sale pair list. Every compared cateProps starts with it, so sale pairs
    // come before the converted properties.
    const std::string sale = "1627207:28320;";
    // Traced examples: for 材质:麻;材质:丝; the two pids are listed in order, but inputValues reads 丝,麻,
    // because each later value is put in front. A model goes into inputValues after the brand text
    // as name;value under pid 20000, and a series goes between brand and model. With the cut
    // option, the seventeen-letter markup name keeps only its first eight letters in propAlias.
    const std::vector<Case> cases = {
        {"listed value after the sale values", kMaterial, "材质:棉;", "", false, false, sale + "20021:105255;", "", "",
         ""},
        {"sale property removed (colour, input, not must)", SaleProp("颜色分类", true, true, false) + kMaterial,
         "颜色分类:白色;材质:棉;", "", false, false, sale + "20021:105255;", "", "", ""},
        {"sale property removed (no colour, no input, must)", SaleProp("尺码", false, false, true), "尺码:M;", "",
         false, false, sale, "", "", ""},
        {"item property of the same name is kept", Prop("尺码", "20509") + Value("20509", "28315", "M", "尺码"),
         "尺码:M;", "", false, false, sale + "20509:28315;", "", "", ""},
        {"brand then model", kBrand, "品牌:简素;型号:Y1;", "", false, false, sale + "20000:3270001;", "20000,",
         "简素;型号;Y1,", ""},
        {"brand, model, series", kBrand, "品牌:简素;型号:Y1;系列:Z;", "", false, false, sale + "20000:3270001;",
         "20000,", "简素;系列;Z;型号;Y1,", ""},
        {"model without a brand", kMaterial, "型号:Y1;", "", false, false, sale, "20000,", ";型号;Y1,", ""},
        {"known property, value outside the list", kMaterial, "材质:麻;", "", false, false, sale + "20021:573570674;",
         "20021,", "麻,", ""},
        {"later input values go in front", kMaterial, "材质:麻;材质:丝;", "", false, false,
         sale + "20021:573570674;20021:573570674;", "20021,20021,", "丝,麻,", ""},
        {"slash matches the schema's escaped slash",
         Prop("适用对象", "122216515") + Value("122216515", "3340001", "男\\/女", "适用对象"), "适用对象:男/女;", "",
         false, false, sale + "122216515:3340001;", "", "", ""},
        {"parentheses match themselves", Prop("风格", "20608") + Value("20608", "3350001", "通勤(OL)", "风格"),
         "风格:通勤(OL);", "", false, false, sale + "20608:3350001;", "", "", ""},
        {"slash and parentheses plain in the input values", kMaterial, "材质:a/b(c);", "", false, false,
         sale + "20021:573570674;", "20021,", "a/b(c),", ""},
        {"weight in grams looked up as net content",
         Prop("净含量", "20405") + Value("20405", "3310001", "500g", "净含量"), "重量(g):500g;", "", false, false,
         sale + "20405:3310001;", "", "", ""},
        {"child property through its parent's value",
         kBrand + Prop("系列", "21001", "20000", "3270001") + Prop("系列", "21002", "20000", "3270002") +
             Value("21001", "510001", "春风", "系列") + Value("21002", "510002", "春风", "系列"),
         "品牌:山岚;系列:春风;", "", false, false, sale + "20000:3270002;21002:510002;", "", "", ""},
        {"book title takes its first entry",
         Prop("书名", "21000", "2043183", "1") + Prop("书名", "21010", "2043183", "2") +
             Value("21000", "3320001", "山海经", "书名") + Value("21010", "3320009", "山海经", "书名"),
         "书名:山海经;", "", false, false, sale + "21000:3320001;", "", "", ""},
        {"value found in Taobao sale markup", "", "适用季节:秋季;", TaobaoValue("122216608:9001", "秋季"), false, false,
         sale + "122216608:9001;", "", "", "122216608:9001:秋季;"},
        {"value found in Tmall sale markup", "", "适用季节:秋季;", TmallValue("122216608:9001", "秋季"), true, false,
         sale + "122216608:9001;", "", "", "122216608:9001:秋季;"},
        {"markup name cut with the option", "", "款式:abcdefghijklmnopq;",
         TmallValue("122216608:9002", "abcdefghijklmnopq"), true, true, sale + "122216608:9002;", "", "",
         "122216608:9002:abcdefgh;"},
        {"page value quoted in the markup", "", "尺寸:5\"屏;", TaobaoValue("1:2", "5&quot;屏"), false, false,
         sale + "1:2;", "", "", "1:2:5&quot;屏;"},
        {"value is no pattern", "", "尺寸:.*;", TaobaoValue("1:2", "大号"), false, false, "", "", "", ""},
        {"value with a third piece", Prop("时间", "31") + Value("31", "9", "10:30", "时间"), "时间:10:30;", "", false,
         false, sale + "31:9;", "", "", ""},
    };
    // Each case gets a fresh item and context, so no output of one case carries into the next.
    for (const Case& c : cases) {
        ItemWork item;
        // The markup cases use an empty schema, so their values can only come from pageText.
        item.categorySchema = std::make_shared<const std::string>(c.schema);
        item.propsText = c.props;
        item.pageText = c.page;
        item.isTmall = c.tmall;
        item.salePvList = sale;
        NoRequests requests;
        const Endpoints endpoints;
        // The context takes the stub, the endpoints, two braced defaults and a callback that
        // ignores its text.
        StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
        context.options.zly = c.cut;
        ConvertProperties(item, context);
        // Here the pid is random, so only fields that do not depend on it are compared: no alias
        // taken from the page, and the value text kept as written in inputValues.
        if (std::string(c.name) == "value is no pattern") {
            // a property nobody knows: a random pid, never the page's value
            EXPECT_EQ(item.data.propAlias, "") << c.name;
            EXPECT_EQ(item.data.inputValues, ".*,") << c.name;
            continue;
        }
        EXPECT_EQ(item.data.cateProps, c.cateProps) << c.name;
        EXPECT_EQ(item.data.inputPids, c.inputPids) << c.name;
        EXPECT_EQ(item.data.inputValues, c.inputValues) << c.name;
        EXPECT_EQ(item.data.propAlias, c.propAlias) << c.name;
    }
}

// The schema stores the value with an escaped slash. Even so, brandText keeps the props text form
// with a plain slash and parentheses, while the pair still resolves to 20000:7.
TEST(ConvertProperties, BrandTextIsPlain) {
    ItemWork item;
    item.categorySchema =
        std::make_shared<const std::string>(Prop("品牌", "20000") + Value("20000", "7", "A\\/B(C)", "品牌"));
    item.propsText = "品牌:A/B(C);";
    NoRequests requests;
    const Endpoints endpoints;
    StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    ConvertProperties(item, context);
    EXPECT_EQ(item.brandText, "A/B(C)");
    EXPECT_EQ(item.data.cateProps, "20000:7;");
}

// Twenty properties unknown to an empty schema each get a pid from 99900000 to 99999999, listed in
// inputPids and paired in cateProps. Requiring more than fifteen distinct pids out of twenty lets
// a few random repeats pass.
TEST(ConvertProperties, UnknownPropertiesGetARandomPidEach) {
    ItemWork item;
    std::string props;
    for (int n = 0; n < 20; ++n)
        props += "属性" + std::to_string(n) + ":值;";
    item.propsText = props;
    NoRequests requests;
    const Endpoints endpoints;
    StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    ConvertProperties(item, context);
    std::set<std::string> pids;
    // inputPids ends with a comma, so the split leaves an empty last piece, which is skipped.
    for (const std::string& pid : SplitText(item.data.inputPids, ",")) {
        if (pid.empty())
            continue;
        EXPECT_GE(std::stol(pid), 99900000);
        EXPECT_LE(std::stol(pid), 99999999);
        EXPECT_NE(item.data.cateProps.find(pid + ":573570674;"), std::string::npos);
        pids.insert(pid);
    }
    EXPECT_GT(pids.size(), 15u);
}

// The list rewritten entry by entry against the text replacements over the whole list it stands for: after each
// step the text and the parent lookup agree.
void ExpectSameAsWholeText(const std::string& text, const std::vector<std::pair<std::size_t, std::string>>& steps,
                           const std::string& name) {
    PropsText props(text);
    std::vector<std::string> entries = SplitText(text, ";");
    // A final semicolon leaves an empty last piece that PropsText does not count as an entry,
    // while an unterminated last entry is kept.
    if (entries.back().empty())
        entries.pop_back();
    ASSERT_EQ(props.Entries(), entries) << name;
    std::string whole = text;
    for (const auto& [entry, to] : steps) {
        props.Replace(entry, to);
        // An empty entry leaves the whole text alone, since replacing a lone semicolon would hit
        // every separator in it.
        if (!entries[entry].empty())
            whole = ReplaceAll(whole, entries[entry] + ";", to);
        // Text and the lookups are compared after every step, not once at the end, so a mismatch
        // is reported at the step that caused it.
        ASSERT_EQ(props.Text(), whole) << name << " after entry " << entry << " became " << to;
        // Between must find the first occurrence of the prefix anywhere in the whole text, as
        // TextBetween does up to the next semicolon. A prefix such as 1: also occurs inside 21: or
        // 31:, so a lookup by whole entries would differ.
        for (const char* left : {"1:", "2:", ":", "12:"})
            ASSERT_EQ(props.Between(left), TextBetween(whole, left, ";")) << name << " " << left;
    }
}

TEST(PropsText, SameAsReplacingInTheWholeText) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::size_t, std::string>> steps;
    };
    // Traced: in x颜色:红;颜色:红;a:b; removing entry 1 deletes both copies of 颜色:红; and leaves xa:b;.
    // Entry 2 then turns that into x9:9;, keeping the x that stood before it.
    const std::vector<Case> cases = {
        {"entries become ids", "材质:棉;品牌:简素;", {{0, "1:2;"}, {1, "20000:7;"}}},
        {"an entry that ends another changes both", "主颜色:红;颜色:红;", {{1, "1:2;"}, {0, "3:4;"}}},
        {"a removal joins what stood before into the next entry", "x颜色:红;颜色:红;a:b;", {{1, ""}, {2, "9:9;"}}},
        {"a removal forms an entry that the same step leaves", "a:a:b;b;", {{0, ""}, {1, "5:5;"}}},
        {"equal entries: the first replaces both", "a:b;a:b;c:d;", {{0, "1:1;"}, {1, "2:2;"}, {2, ""}}},
        {"a replacement holding a semicolon", "a:b;c:d;", {{0, "1:x;y;"}, {1, "2:2;"}}},
        {"a replacement without its semicolon", "a:b;c:d;e:f;", {{0, "1:1"}, {1, "2:2;"}, {2, ""}}},
        {"the last entry without a semicolon", "a:b;b", {{0, "1:1;"}, {1, "2:2;"}}},
        {"an empty entry replaces nothing", "a:b;;c:d;", {{0, "1:1;"}, {1, ""}, {2, "12:3;"}}},
        {"half a character is no match", "x\xe4\xb8\xad:1;\xb8\xad:1;", {{1, "7:7;"}, {0, "8:8;"}}},
        {"the parent's id read from the converted text", "品牌:X;型号:Y;", {{0, "2:5;"}, {1, "3:4;"}}},
        {"an entry that comes back after a removal", "b:c;ab:c;", {{0, ""}, {1, "1:1;"}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases)
        ExpectSameAsWholeText(c.text, c.steps, c.name);

    // Lists of short pieces, where entries end one another, replacements run on and half characters occur.
    const std::vector<std::string> pieces = {"a", "b", ":", "1", "2", "中", "\xe4\xb8", "\xad"};
    const std::vector<std::string> targets = {"", "1:2;", "12:3;", "a:b;", "x;y;", "2", ":", "中;b:"};
    // The fixed seed 7 gives the same 3000 lists on every run, so a failure reproduces, and the
    // failing list is in the message.
    std::mt19937 random(7);
    const auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // One to six entries of zero to three pieces each. Only the last entry can lack its
        // semicolon, which happens when pick(3) returns 0, about one time in three.
        const std::size_t count = 1 + pick(6);
        for (std::size_t e = 0; e < count; ++e) {
            for (std::size_t k = pick(4); k > 0; --k)
                text += pieces[pick(pieces.size())];
            if (e + 1 < count || pick(3) > 0)
                text += ";";
        }
        std::vector<std::pair<std::size_t, std::string>> steps;
        // The step count comes from PropsText itself, so the steps index exactly the entries it
        // sees.
        const std::size_t entries = PropsText(text).Entries().size();
        for (std::size_t e = 0; e < entries; ++e)
            steps.emplace_back(e, targets[pick(targets.size())]);
        ExpectSameAsWholeText(text, steps, "random list " + text);
    }
}

// xsby clears the SKU list, the alias and the custom values together, while bmby clears only the
// alias. With neither option set, the &mdash; entity in the alias comes back as an em dash
// character.
TEST(ApplyRemovalOptions, DashesAndTheTwoOptions) {
    struct Case {
        bool removeSale;
        bool removeAlias;
        std::string sku, alias, custom;
    };
    const std::vector<Case> cases = {
        {false, false, "s", "1:2:a—b;", "c"},
        {true, false, "", "", ""},
        {false, true, "s", "", "c"},
        {true, true, "", "", ""},
    };
    for (const Case& c : cases) {
        ItemWork item;
        item.data.skuProps = "s";
        item.data.propAlias = "1:2:a&mdash;b;";
        item.customValues = "c";
        NoRequests requests;
        const Endpoints endpoints;
        StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
        context.options.xsby = c.removeSale;
        context.options.bmby = c.removeAlias;
        ApplyRemovalOptions(item, context);
        EXPECT_EQ(item.data.skuProps, c.sku);
        EXPECT_EQ(item.data.propAlias, c.alias);
        EXPECT_EQ(item.customValues, c.custom);
    }
}

// With the option on, custom value 1627207:1001 takes the first listed colour value not already in
// cateProps: 28320 is in use, so 28341 is chosen. The new id replaces 1001 in cateProps, the SKU
// key and the pictures, the custom text moves into the alias, and customValues is emptied. When
// all listed values are in use, the value id is dropped and only the pid remains. Pids 1627975 and
// 1626984 are rewritten to 1627207.
TEST(RewriteCustomSaleProperties, MovesCustomValuesOntoFreeStandardOnes) {
    struct Case {
        const char* name;
        bool on;
        std::string cateProps, sku, pictures, alias, custom;
        std::string cateAfter, skuAfter, picturesAfter, aliasAfter, customAfter;
    };
    // The schema needs only value entries here: two colour values under 1627207 and one under
    // 20509.
    const std::string schema = Value("1627207", "28320", "白色", "颜色分类") +
                               Value("1627207", "28341", "黑色", "颜色分类") + Value("20509", "28315", "M", "尺码");
    const std::vector<Case> cases = {
        {"first standard value no text uses", true, "1627207:28320;1627207:1001;", "1627207:1001;20509:28315",
         "1627207:1001|a.jpg", "", "1627207:1001:拼色;", "1627207:28320;1627207:28341;", "1627207:28341;20509:28315",
         "1627207:28341|a.jpg", "1627207:28341:拼色;", ""},
        {"standard values run out", true, "1627207:28320;1627207:28341;1627207:1001;", "1627207:1001",
         "1627207:1001|a.jpg", "", "1627207:1001:拼色;", "1627207:28320;1627207:28341;1627207;", "1627207",
         "1627207|a.jpg", "1627207:拼色;", ""},
        {"option off", false, "1627207:1001;", "1627207:1001", "1627207:1001|a.jpg", "", "1627207:1001:拼色;",
         "1627207:1001;", "1627207:1001", "1627207:1001|a.jpg", "", "1627207:1001:拼色;"},
        {"colour-like alias becomes the colour property", true, "1627975:5;", "1627975:5", "1627975:5|a.jpg",
         "1627975:5:米白;", "", "1627207:5;", "1627207:5", "1627207:5|a.jpg", "1627207:5:米白;", ""},
        {"second colour-like property", true, "1626984:5;", "1626984:5", "1626984:5|a.jpg", "1626984:5:米白;", "",
         "1627207:5;", "1627207:5", "1627207:5|a.jpg", "1627207:5:米白;", ""},
        {"colour-like alias stays with the option off", false, "1627975:5;", "1627975:5", "1627975:5|a.jpg",
         "1627975:5:米白;", "", "1627975:5;", "1627975:5", "1627975:5|a.jpg", "1627975:5:米白;", ""},
    };
    for (const Case& c : cases) {
        ItemWork item;
        item.categorySchema = std::make_shared<const std::string>(schema);
        item.data.cateProps = c.cateProps;
        item.data.skuProps = c.sku;
        item.salePictures = c.pictures;
        // The picture field ends with the sale-value entries, whose ids move with the others.
        const std::string mainPictures = "3f2a:1:0:|;9c1b:1:1:|;";
        item.data.picture = mainPictures + c.pictures;
        item.data.propAlias = c.alias;
        item.customValues = c.custom;
        NoRequests requests;
        const Endpoints endpoints;
        StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
        // zdyzbb switches the whole rewrite on or off; with it off, every field is expected
        // unchanged.
        context.options.zdyzbb = c.on;
        RewriteCustomSaleProperties(item, context);
        EXPECT_EQ(item.data.cateProps, c.cateAfter) << c.name;
        EXPECT_EQ(item.data.skuProps, c.skuAfter) << c.name;
        EXPECT_EQ(item.salePictures, c.picturesAfter) << c.name;
        // The main picture entries in front of the sale pictures must come through untouched.
        EXPECT_EQ(item.data.picture, mainPictures + c.picturesAfter) << c.name;
        EXPECT_EQ(item.data.propAlias, c.aliasAfter) << c.name;
        EXPECT_EQ(item.customValues, c.customAfter) << c.name;
    }
}

}  // namespace
}  // namespace tallowin
