// The schema index against the lookup patterns it stands in for: on generated schemas with awkward names and on the
// sample market's schemas, every answer the index gives is the pattern's.

#include "collector/schema_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "collector/category_schema.h"
#include "collector/property_ids.h"
#include "item_model.h"
#include "schema_routes.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

using Found = SchemaIndex::Found;

// Runs one pattern over the schema with the regex layer and packs the result the way
// SchemaIndex::Found reports it: the match count, the first match's group 1, and its group 2 only
// when SubMatchCount reports more than one. The thread's regex budget is reset first, so the check
// that it was not exhausted concerns this pattern alone. An exhausted budget would make the
// pattern's answer unfit as the reference.
Found ByPattern(const std::string& pattern, const std::string& schema) {
    RegexObject regex;
    regex.Create(pattern);
    Found found;
    ThisThreadRegexBudget() = RegexBudgetTally{};
    found.count = regex.Execute(schema);
    EXPECT_EQ(ThisThreadRegexBudget().exhausted, 0) << pattern;
    if (found.count > 0) {
        found.group1 = regex.SubMatchText(1, 1);
        if (regex.SubMatchCount() > 1)
            found.group2 = regex.SubMatchText(1, 2);
    }
    return found;
}

// Collects group 1 of every match, in match order. This is the reference list for StandardVids, so
// the index must return the same vids in the same order.
std::vector<std::string> AllFirstGroups(const std::string& pattern, const std::string& schema) {
    RegexObject regex;
    regex.Create(pattern);
    const int count = regex.Execute(schema);
    std::vector<std::string> groups;
    for (int i = 1; i <= count; ++i)
        groups.push_back(regex.SubMatchText(i, 1));
    return groups;
}

// Shared tail of the value-object patterns, from the property name to the vid, capturing ":" plus
// the vid digits. Its lazy ".*?" parts are not bounded by "}", so a match can read on into the
// next object, and the index has to agree with that too.
const std::string kTail = R"(,"prop_name":".*?","sort_order":.*?,"status":".*?","vid"(:\d*?)})";

// Compares every lookup for one query set; counts the answers the index gave.
class Differential {
public:
    // The index is built over the same shared schema text that the patterns read, so both sides
    // see identical bytes.
    explicit Differential(std::string schema)
        : schema_(std::make_shared<const std::string>(std::move(schema))), index_(SchemaIndex::Build(schema_)) {}

    // `name`/`value` plain, as the item's properties give them; `pid`/`vid` as the page does.
    void Check(const std::string& name, const std::string& value, const std::string& pid, const std::string& vid,
               const std::string& parentVid) {
        const std::string& s = *schema_;
        // The index's text lookups get "/" written as "\/", the form the schema's JSON uses.
        const std::string nameText = ReplaceAll(name, "/", "\\/");
        const std::string valueText = ReplaceAll(value, "/", "\\/");
        const std::string where = "name=" + name + " value=" + value + " pid=" + pid + " vid=" + vid;
        // Matches a value object by exact pid and vid. Both are escaped as literals, and the
        // closing "}" keeps a vid from matching a longer one: vid 28 does not match "vid":283}.
        const std::string strict = EscapePattern(pid) +
                                   R"~(,"prop_name":"(.[^"]*?)","sort_order":\d*?,"status":".[^"]*?","vid":)~" +
                                   EscapePattern(vid) + "}";
        // Each index lookup returns an empty optional when the index declines to answer. Compare
        // skips those, so only the answers the index does give are held against the pattern.
        Compare(index_->HasNamedValue(value, pid, vid),
                ByPattern(R"(name_alias":")" + EscapePattern(value) + R"(","pid":)" + strict, s).count > 0, where);
        Compare(index_->HasValue(pid, vid), ByPattern(R"(pid":)" + strict, s).count > 0, where);
        // A pid with any non-digit becomes the empty string. That empty string is what gets
        // spliced unescaped into the StandardVids, ValueUnderPid and PropertyPidUnder patterns and
        // passed to the index. An empty pid stays empty.
        const std::string digits = pid.find_first_not_of("0123456789") == std::string::npos ? pid : "";
        Compare(index_->StandardVids(digits), AllFirstGroups(R"(pid":)" + digits + kTail, s), where);
        Compare(index_->ValueOfProperty(valueText, nameText),
                ByPattern(R"(name_alias":")" + SchemaLiteral(value) + R"(","pid":(\d*?),"prop_name":")" +
                              SchemaLiteral(name) + R"(","sort_order":.*?,"status":".*?","vid"(:\d*?)})",
                          s),
                where);
        Compare(index_->ValueUnderPid(valueText, digits),
                ByPattern(R"(name_alias":")" + SchemaLiteral(value) + R"(","pid":()" + digits + ")" + kTail, s), where);
        Compare(
            index_->PropertyPid(nameText),
            ByPattern(R"(name":")" + SchemaLiteral(name) + R"(","parent_pid":\d*?,"parent_vid":\d*?,"pid":(\d*?),)", s),
            where);
        const std::optional<Found> parent = index_->ParentPid(nameText);
        const Found parentByPattern = ByPattern(R"(name":")" + SchemaLiteral(name) + R"(","parent_pid":(\d*?),)", s);
        Compare(parent, parentByPattern, where);
        // PropertyPidUnder is tried twice: under the parent pid the schema itself names for this
        // property (from the ParentPid pattern), and under the queried pid.
        for (const std::string& parentPid : {parentByPattern.group1, digits})
            Compare(index_->PropertyPidUnder(nameText, parentPid, parentVid),
                    ByPattern(R"(name":")" + SchemaLiteral(name) + R"(","parent_pid":)" + EscapePattern(parentPid) +
                                  R"(,"parent_vid":)" + EscapePattern(parentVid) + R"(,"pid":(\d*?),)",
                              s),
                    where + " parent=" + parentPid + ":" + parentVid);
    }

    // answered counts the lookups the index answered. found counts those where the pattern also
    // found something. The tests use both totals to show the comparison was not vacuous.
    int answered = 0;
    int found = 0;

private:
    void Compare(const std::optional<bool>& indexed, bool byPattern, const std::string& where) {
        if (!indexed)
            return;
        ++answered;
        found += byPattern ? 1 : 0;
        EXPECT_EQ(*indexed, byPattern) << where;
    }
    void Compare(const std::optional<std::vector<std::string>>& indexed, const std::vector<std::string>& byPattern,
                 const std::string& where) {
        if (!indexed)
            return;
        ++answered;
        found += byPattern.empty() ? 0 : 1;
        // Lists must hold the same vids in the same order.
        EXPECT_EQ(*indexed, byPattern) << where;
    }
    // A Found agrees only when the count and both groups match. So the index must also report how
    // many objects the pattern would match, not just the first.
    void Compare(const std::optional<Found>& indexed, const Found& byPattern, const std::string& where) {
        if (!indexed)
            return;
        ++answered;
        found += byPattern.count > 0 ? 1 : 0;
        EXPECT_EQ(indexed->count, byPattern.count) << where;
        EXPECT_EQ(indexed->group1, byPattern.group1) << where;
        EXPECT_EQ(indexed->group2, byPattern.group2) << where;
    }

    SchemaText schema_;
    std::shared_ptr<const SchemaIndex> index_;
};

// Names as the schema's JSON writes them ("\/", "\"", "\\") and as a page or property list gives them.
struct Name {
    // The name as written inside the schema's JSON strings, with "/", quote and backslash escaped.
    std::string json;
    // The name as a page or property list gives it. Several pairs differ from their JSON form only
    // in letter case or width, so the lookups' treatment of case is compared as well.
    std::string plain;
};

// The names mix regex metacharacters, JSON escapes, non-ASCII scripts, the separators the patterns
// read (",", ":", "}") and an empty name. Each one is a place where the index could part from the
// patterns.
const std::vector<Name>& AwkwardNames() {
    static const std::vector<Name> names = {
        {"棉", "棉"},
        {"Cotton", "cotton"},
        {"COTTON", "Cotton"},
        {"男\\/女", "男/女"},
        {"通勤(OL)", "通勤(OL)"},
        {"a.b*c+d?", "a.b*c+d?"},
        {"[x]{2}|^$", "[x]{2}|^$"},
        {"5\\\"屏", "5\"屏"},
        {"it's", "it's"},
        {"back\\\\slash", "back\\slash"},
        {"喆堃镕昇", "喆堃镕昇"},  // in GBK, not in GB2312
        {"Σίσυφος", "ΣΊΣΥΦΟΣ"},
        {"Ａｂｃ", "ａＢＣ"},
        {"a,b:c;d", "a,b:c;d"},
        {"$1 \\u4e2d", "$1 \\u4e2d"},
        {"}", "}"},
        {"", ""},
    };
    return names;
}

// Members are written in the order the property patterns expect: name, parent_pid, parent_vid,
// pid. A sale property is marked as sale and multi and not as an item property.
std::string PropJson(const std::string& name, const std::string& pid, const std::string& parentPid,
                     const std::string& parentVid, bool sale) {
    const std::string b = sale ? "true" : "false";
    return R"({"is_color_prop":false,"is_enum_prop":true,"is_input_prop":true,"is_item_prop":)" +
           std::string(sale ? "false" : "true") + R"(,"is_key_prop":false,"is_sale_prop":)" + b + R"(,"multi":)" + b +
           R"(,"must":false,"name":")" + name + R"(","parent_pid":)" + parentPid + R"(,"parent_vid":)" + parentVid +
           R"(,"pid":)" + pid + R"(,"sort_order":0,"status":"normal"})";
}

// name and name_alias get the same text. status defaults to "normal", and passing "" writes an
// empty status.
std::string ValueJson(const std::string& pid, const std::string& vid, const std::string& name,
                      const std::string& propName, const std::string& status = "normal") {
    return R"({"is_parent":false,"name":")" + name + R"(","name_alias":")" + name + R"(","pid":)" + pid +
           R"(,"prop_name":")" + propName + R"(","sort_order":3,"status":")" + status + R"(","vid":)" + vid + "}";
}

// A schema from the awkward names: each a property (some twice, under two parents), each a value of several
// properties, and a few objects the patterns read across: a vid that is no number, an empty property name, a
// value without its status.
std::string AwkwardSchema(std::mt19937& random) {
    const auto& names = AwkwardNames();
    std::string props, values;
    const auto add = [](std::string& list, const std::string& json) { list += (list.empty() ? "" : ",") + json; };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string pid = std::to_string(20000 + i);
        // Every fifth name (i = 0, 5, 10, 15) becomes a sale property.
        add(props, PropJson(names[i].json, pid, "0", "0", i % 5 == 0));
        if (random() % 3 == 0)
            add(props, PropJson(names[i].json, std::to_string(21000 + i), "20000", std::to_string(300 + i), false));
        for (std::size_t k = 0; k < 4; ++k) {
            const Name& value = names[random() % names.size()];
            add(values, ValueJson(pid, std::to_string(5000 + i * 10 + k), value.json, names[i].json));
        }
    }
    // A value whose vid is "-5"; the q == 2 queries below ask for it.
    add(values, ValueJson("20001", "-5", names[0].json, names[1].json));
    add(values, ValueJson("20002", "77", names[3].json, ""));
    // A value object with no status member at all.
    add(values, R"({"name":"x","name_alias":")" + names[2].json + R"(","pid":20003,"prop_name":")" + names[4].json +
                    R"(","sort_order":1,"vid":88})");
    add(values, ValueJson("20004", "99", names[5].json, names[5].json, ""));
    // A match from the first reads on into the second, whose own start it then covers.
    add(values, ValueJson("20006", "-6", names[6].json, names[6].json));
    add(values, ValueJson("20006", "66", names[6].json, names[6].json));
    return R"({"cid":1,"props":[)" + props + R"(],"values":[)" + values + "]}";
}

TEST(SchemaIndex, AnswersAsThePatternsOnAwkwardNames) {
    // The fixed seed makes the schemas and the queries the same on every run.
    std::mt19937 random(20261214);
    int answered = 0, found = 0;
    for (int round = 0; round < 6; ++round) {
        Differential differential(AwkwardSchema(random));
        const auto& names = AwkwardNames();
        for (std::size_t n = 0; n < names.size(); ++n) {
            for (int q = 0; q < 4; ++q) {
                const std::size_t v = random() % names.size();
                // q 0 queries the name's own pid, q 1 and q 2 a random name's pid, and q 3 the
                // non-numeric "abc". The vid always comes from the name's own block, so only some
                // pid and vid pairs exist.
                const std::string pid = q == 3 ? "abc" : std::to_string(20000 + (q == 0 ? n : v));
                const std::string vid = std::to_string(5000 + n * 10 + static_cast<std::size_t>(q));
                // Plain and JSON forms, both as names and as shown values.
                differential.Check(names[n].plain, names[v].plain, pid, vid, std::to_string(300 + n));
                // The JSON forms are queried with parent vid "0", the parent every top-level
                // property has.
                differential.Check(names[n].json, names[v].json, pid, q == 2 ? "-5" : vid, "0");
            }
        }
        // Targets the "-6" and "66" pair, where a match starting at the first object can cover the
        // second.
        differential.Check(names[6].plain, names[6].plain, "20006", "66", "0");
        answered += differential.answered;
        found += differential.found;
    }
    // The index answered most lookups itself and found values in them: the comparison was not empty.
    EXPECT_GT(answered, 1500);
    EXPECT_GT(found, 300);
}

TEST(SchemaIndex, AnswersAsThePatternsOnTheMarketSchemas) {
    int answered = 0, found = 0;
    // Each market category is compared at both byte arguments, so the lookups are checked on the
    // larger schema as well.
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{64 * 1024}}) {
        for (const std::string cid : {"50000671", "1623", "50012010"}) {
            Differential differential(market::MarketCategorySchema(cid, bytes));
            for (const market::MarketSaleValue& value : market::MarketStandardSaleValues()) {
                const std::string name = value.pid == "1627207" ? "颜色分类" : "尺码";
                differential.Check(name, value.name, value.pid, value.vid, "0");
            }
            // Every name here is queried under pid 20000 and vid 3270001. Only the second entry
            // uses parent vid 3270002, and the others use 0 or 1.
            for (const auto& [name, value, parentVid] :
                 std::vector<std::tuple<std::string, std::string, std::string>>{{"材质", "棉", "0"},
                                                                                {"系列", "春风", "3270002"},
                                                                                {"书名", "山海经", "1"},
                                                                                {"适用对象", "男/女", "0"},
                                                                                {"风格", "通勤(OL)", "0"},
                                                                                {"附加属性7", "取值1", "0"},
                                                                                {"重量(g)", "500g", "0"}})
                differential.Check(name, value, "20000", "3270001", parentVid);
            answered += differential.answered;
            found += differential.found;
        }
    }
    EXPECT_GT(answered, 500);
    EXPECT_GT(found, 200);
}

TEST(SchemaIndex, LeavesToThePatternsWhatItCannotVouchFor) {
    const std::string schema = market::MarketCategorySchema("50000671");
    const auto index = SchemaIndex::Build(std::make_shared<const std::string>(schema));
    // A quote in the text, or a vid that is not plain digits ("1}"), makes the index decline
    // rather than give an answer that could differ from the pattern's.
    EXPECT_FALSE(index->HasNamedValue("a\"b", "1627207", "28320").has_value());
    EXPECT_FALSE(index->HasValue("1627207", "1}").has_value());
    EXPECT_FALSE(index->ValueOfProperty("棉", "材\"质").has_value());
    // The same lookup without the quote is answered.
    EXPECT_TRUE(index->ValueOfProperty("棉", "材质").has_value());
    // Line breaks, and the long s that the patterns take for an "s" of a member name.
    for (const std::string& other : {schema + "\n", ReplaceAll(schema, "\"status\"", "\"\xC5\xBFtatus\"")}) {
        // Either change makes the index decline even lookups it answers on the unchanged schema.
        const auto unusable = SchemaIndex::Build(std::make_shared<const std::string>(other));
        EXPECT_FALSE(unusable->ValueOfProperty("棉", "材质").has_value());
        EXPECT_FALSE(unusable->StandardVids("1627207").has_value());
    }
}

// The index is counted with its schema in the memory the run keeps for schemas.
TEST(SchemaIndex, MemoryIsCounted) {
    const auto small = SchemaIndex::Build(std::make_shared<const std::string>(market::MarketCategorySchema("1")));
    const auto large =
        SchemaIndex::Build(std::make_shared<const std::string>(market::MarketCategorySchema("1", 512 * 1024)));
    EXPECT_GT(small->MemoryBytes(), 0u);
    // With 512 * 1024 as the byte argument, the index's reported memory must grow more than
    // tenfold over the small schema's.
    EXPECT_GT(large->MemoryBytes(), small->MemoryBytes() * 10);
}

struct NoRequests final : PageRequests {
    std::string Visit(const std::string&, const HttpVisitOptions&) override { return {}; }
    std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return {}; }
};

// A text the index cannot vouch for goes to the pattern, which still finds it: here a value with a quote, written
// into the schema as it stands.
TEST(SchemaLookups, WhatTheIndexLeavesThePatternsFind) {
    // The appended value's alias carries a bare quote, so it breaks the JSON string it sits in,
    // yet the lookup pattern still reads it.
    const std::string schema = market::MarketCategorySchema("1") +
                               R"({"name":"x","name_alias":"5"屏","pid":20021,"prop_name":"材质","sort_order":1,)"
                               R"("status":"normal","vid":4242})";
    ItemWork item;
    item.categorySchema = std::make_shared<const std::string>(schema);
    // The index declines the quoted value, so ConvertProperties can only resolve it through the
    // patterns.
    ASSERT_FALSE(ItemSchemaIndex(item).ValueOfProperty("5\"屏", "材质").has_value());
    item.propsText = "材质:5\"屏;材质:棉;";
    NoRequests requests;
    const Endpoints endpoints;
    StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    ConvertProperties(item, context);
    // Both properties resolve, in propsText order, to pid:vid pairs ending in ";". The quoted one
    // takes vid 4242 from the appended object.
    EXPECT_EQ(item.data.cateProps, "20021:4242;20021:105255;");
}

}  // namespace
}  // namespace tallowin
