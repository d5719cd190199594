#include "collector/property_ids.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "collector/category_schema.h"
#include "collector/schema_index.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

constexpr std::string_view kBrandPid = "20000";
constexpr std::string_view kFreeTextVid = "573570674";

using Lookup = SchemaIndex::Found;

// The index's answer; when it has none, the pattern's over the schema from `head`, the plain text every match
// starts with.
Lookup Find(std::optional<Lookup> indexed, const std::string& pattern, std::string_view head,
            const std::string& schema) {
    if (indexed)
        return *indexed;
    RegexObject regex;
    regex.Create(pattern);
    Lookup lookup;
    lookup.count = ExecuteFromHead(regex, head, schema);
    if (lookup.count > 0) {
        lookup.group1 = regex.SubMatchText(1, 1);
        if (regex.SubMatchCount() > 1)
            lookup.group2 = regex.SubMatchText(1, 2);
    }
    return lookup;
}

// Page text matched literally inside the sale-value markup, which shows a few characters as entities.
std::string MarkupLiteral(std::string_view value) {
    std::string text(value);
    text = ReplaceAll(text, "\"", "&quot;");
    text = ReplaceAll(text, "<", "&lt;");
    text = ReplaceAll(text, ">", "&gt;");
    return EscapePattern(text);
}

std::string RandomPid() {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> range(99900000, 99999999);
    return std::to_string(range(random));
}

}  // namespace

std::string SchemaLiteral(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        out += EscapePattern(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            return out;
        out += R"(\\\/)";
        start = slash + 1;
    }
}

void ConvertProperties(ItemWork& item, StageContext& context) {
    const SchemaIndex& index = ItemSchemaIndex(item);
    const std::string& schema = item.Schema();
    const auto& saleNames = index.SaleNames();
    std::string& props = item.propsText;
    std::vector<std::string> entries = SplitText(props, ";");
    if (!entries.empty() && entries.back().empty())
        entries.pop_back();

    for (const std::string& entry : entries) {
        // An empty entry would otherwise stand for every ";" of the text.
        if (entry.empty())
            continue;
        const std::vector<std::string> pieces = SplitText(entry, ":");
        const std::string& name = pieces[0];
        std::string value = pieces.size() > 1 ? pieces[1] : "";
        if (pieces.size() > 2)
            value += ":" + pieces[2];
        const std::string whole = entry + ";";
        // Name and value as the schema writes them, with its escaped slash.
        const std::string nameText = ReplaceAll(name, "/", "\\/");
        const std::string valueText = ReplaceAll(value, "/", "\\/");
        if (saleNames.count(nameText) > 0) {
            props = ReplaceAll(props, whole, "");
            continue;
        }

        const std::string nameLiteral = SchemaLiteral(name);
        const std::string valueLiteral = SchemaLiteral(value);
        const std::string valueHead = R"(name_alias":")" + valueText + R"(","pid":)";
        const std::string nameHead = R"(name":")" + nameText + R"(","parent_pid":)";
        const std::string valueTail = R"(,"prop_name":".*?","sort_order":.*?,"status":".*?","vid"(:\d*?)})";
        const Lookup byValue = Find(index.ValueOfProperty(valueText, nameText),
                                    R"(name_alias":")" + valueLiteral + R"(","pid":(\d*?),"prop_name":")" +
                                        nameLiteral + R"(","sort_order":.*?,"status":".*?","vid"(:\d*?)})",
                                    valueHead, schema);
        std::string pid = byValue.group1;
        std::string vidPart = byValue.group2;
        if (pid.empty() || byValue.count > 1) {
            const std::string ownTail = R"(","parent_pid":\d*?,"parent_vid":\d*?,"pid":(\d*?),)";
            Lookup own = Find(index.PropertyPid(nameText), R"(name":")" + nameLiteral + ownTail, nameHead, schema);
            if (own.count == 0 && name == "重量(g)")
                own = Find(index.PropertyPid("净含量"), R"(name":"净含量)" + ownTail, R"(name":"净含量","parent_pid":)",
                           schema);
            if (own.count > 1 && name != "书名") {
                const std::string parentPid =
                    Find(index.ParentPid(nameText), R"(name":")" + nameLiteral + R"(","parent_pid":(\d*?),)", nameHead,
                         schema)
                        .group1;
                const std::string parentVid = TextBetween(props, parentPid + ":", ";");
                pid = Find(index.PropertyPidUnder(nameText, parentPid, parentVid),
                           R"(name":")" + nameLiteral + R"(","parent_pid":)" + EscapePattern(parentPid) +
                               R"(,"parent_vid":)" + EscapePattern(parentVid) + R"(,"pid":(\d*?),)",
                           nameHead + parentPid + R"(,"parent_vid":)" + parentVid + R"(,"pid":)", schema)
                          .group1;
                const Lookup under = Find(index.ValueUnderPid(valueText, pid),
                                          R"(name_alias":")" + valueLiteral + R"(","pid":()" + pid + ")" + valueTail,
                                          valueHead + pid + R"(,"prop_name":")", schema);
                pid = under.group1;
                vidPart = under.group2;
            } else if (own.count > 0) {
                pid = own.group1;
                std::optional<Lookup> indexed = index.ValueUnderPid(valueText, pid);
                if (indexed)
                    indexed->group1 = indexed->group2;  // the pattern has one group: the vid
                vidPart = Find(indexed, R"(name_alias":")" + valueLiteral + R"(","pid":)" + pid + valueTail,
                               valueHead + pid + R"(,"prop_name":")", schema)
                              .group1;
            }
        }
        if (pid == kBrandPid)
            item.brandText = value;

        if (!vidPart.empty()) {
            props = ReplaceAll(props, whole, pid + vidPart + ";");
            continue;
        }
        const std::string markupPattern =
            item.isTmall ? R"~(<li data-value="(.*?)"(.*?)[>"]()~" + MarkupLiteral(value) + R"()[<|"])"
                         : R"(<li data-value="(.*?)(".*?|".*?\s<a.*?\s.*?)<span>()" + MarkupLiteral(value) + ")</span>";
        RegexObject markup;
        markup.Create(markupPattern);
        const std::string pv = markup.Execute(item.pageText) > 0 ? markup.SubMatchText(1, 1) : std::string();
        if (!pv.empty()) {
            props = ReplaceAll(props, whole, pv + ";");
            const std::string shown = markup.SubMatchText(1, 3);
            item.data.propAlias += pv + ":" + (context.options.zly ? CutLongSaleName(shown) : shown) + ";";
        } else if (name == "型号" || name == "系列" || name == "品名") {
            props = ReplaceAll(props, whole, "");
            const std::string group = item.brandText + ";" + name + ";" + value;
            if (item.data.inputPids.find(kBrandPid) == std::string::npos) {
                item.data.inputPids = std::string(kBrandPid) + "," + item.data.inputPids;
                item.data.inputValues = group + "," + item.data.inputValues;
            } else if (!item.brandText.empty()) {
                item.data.inputValues = ReplaceAll(item.data.inputValues, item.brandText, group);
            }
        } else {
            const std::string p = pid.empty() ? RandomPid() : pid;
            props = ReplaceAll(props, whole, p + ":" + std::string(kFreeTextVid) + ";");
            item.data.inputPids = p + "," + item.data.inputPids;
            item.data.inputValues = value + "," + item.data.inputValues;
        }
    }
    item.data.cateProps = item.salePvList + props;
}

}  // namespace tallowin
