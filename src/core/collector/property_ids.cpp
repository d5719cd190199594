/*
 * Rewrites each entry of the item's property list into the category schema's pid-and-vid form,
 * asking the schema index first and searching the schema text by regex when it has no answer. An
 * entry the schema has no value for is looked for in the page's sale-value markup, else kept as
 * free text whose pid and value are prepended to inputPids and inputValues. The rewritten list,
 * after salePvList, becomes cateProps.
 */
#include "collector/property_ids.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "collector/category_schema.h"
#include "collector/props_text.h"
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
    // One generator per thread, seeded once, so workers share no state; each call gives an
    // eight-digit number from 99900000 to 99999999.
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> range(99900000, 99999999);
    return std::to_string(range(random));
}

// A list that grows at its front, kept as its pieces so that each addition costs its own length.
class PrependedList {
public:
    explicit PrependedList(std::string text) : tail_(std::move(text)) {}
    // Pieces are kept in arrival order and Text() reverses them: Prepend("a,") then Prepend("b,")
    // on tail "x," reads "b,a,x,".
    void Prepend(std::string piece) { pieces_.push_back(std::move(piece)); }
    // Replaces over the whole joined text and folds the result into the tail, so this costs the
    // list's full length.
    void ReplaceAll(std::string_view from, std::string_view to) {
        tail_ = tallowin::ReplaceAll(Text(), from, to);
        pieces_.clear();
    }
    std::string Text() const {
        std::string text;
        for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece)
            text += *piece;
        return text + tail_;
    }

private:
    std::vector<std::string> pieces_;  // in the order they came: the last is the list's front
    std::string tail_;
};

}  // namespace

// Each "/" becomes the pattern \\\/, which matches the schema's escaped slash; the rest goes
// through EscapePattern. So "a/b" matches the schema text a\/b.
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
    PropsText props(item.propsText);
    PrependedList inputPids(std::move(item.data.inputPids));
    PrependedList inputValues(std::move(item.data.inputValues));
    // True when kBrandPid occurs anywhere in the pids text, as a plain substring.
    bool brandInPids = inputPids.Text().find(kBrandPid) != std::string::npos;
    const std::vector<std::string>& entries = props.Entries();

    for (std::size_t at = 0; at < entries.size(); ++at) {
        // Each entry looks its value up in the schema and the page: an item of very many values stops when its
        // time is up or the run stops.
        if (context.cancel && context.cancel())
            break;
        const std::string& entry = entries[at];
        // An empty entry would otherwise stand for every ";" of the text.
        if (entry.empty())
            continue;
        // Only the first two pieces count as name and value; a value holding one colon is rejoined
        // from the second and third pieces.
        const std::vector<std::string> pieces = SplitText(entry, ":");
        const std::string& name = pieces[0];
        std::string value = pieces.size() > 1 ? pieces[1] : "";
        if (pieces.size() > 2)
            value += ":" + pieces[2];
        // Name and value as the schema writes them, with its escaped slash.
        const std::string nameText = ReplaceAll(name, "/", "\\/");
        const std::string valueText = ReplaceAll(value, "/", "\\/");
        // Entries whose name is a sale-property name of the schema are removed from the list.
        if (saleNames.count(nameText) > 0) {
            props.Replace(at, "");
            continue;
        }

        const std::string nameLiteral = SchemaLiteral(name);
        const std::string valueLiteral = SchemaLiteral(value);
        const std::string valueHead = R"(name_alias":")" + valueText + R"(","pid":)";
        const std::string nameHead = R"(name":")" + nameText + R"(","parent_pid":)";
        const std::string valueTail = R"(,"prop_name":".*?","sort_order":.*?,"status":".*?","vid"(:\d*?)})";
        // Group 1 is the pid and group 2 the ":vid" part; pid "123" with vid part ":456" later
        // makes the entry "123:456;".
        const Lookup byValue = Find(index.ValueOfProperty(valueText, nameText),
                                    R"(name_alias":")" + valueLiteral + R"(","pid":(\d*?),"prop_name":")" +
                                        nameLiteral + R"(","sort_order":.*?,"status":".*?","vid"(:\d*?)})",
                                    valueHead, schema);
        std::string pid = byValue.group1;
        std::string vidPart = byValue.group2;
        // No pid, or a value found under more than one property, is settled through the property's
        // own name.
        if (pid.empty() || byValue.count > 1) {
            const std::string ownTail = R"(","parent_pid":\d*?,"parent_vid":\d*?,"pid":(\d*?),)";
            Lookup own = Find(index.PropertyPid(nameText), R"(name":")" + nameLiteral + ownTail, nameHead, schema);
            // A 重量(g) that the schema does not name is tried as 净含量.
            if (own.count == 0 && name == "重量(g)")
                own = Find(index.PropertyPid("净含量"), R"(name":"净含量)" + ownTail, R"(name":"净含量","parent_pid":)",
                           schema);
            // Several properties of one name are told apart by their parent: the parent pid from
            // the schema and the parent's value from what the list holds after "parentPid:". The
            // value is then looked up under the pid found. 书名 skips this and takes the first
            // match.
            if (own.count > 1 && name != "书名") {
                const std::string parentPid =
                    Find(index.ParentPid(nameText), R"(name":")" + nameLiteral + R"(","parent_pid":(\d*?),)", nameHead,
                         schema)
                        .group1;
                const std::string parentVid = props.Between(parentPid + ":");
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
                // The index answers pid and vid in groups 1 and 2, but the fallback pattern
                // captures only the vid, so the index's vid is moved to group 1 and both are read
                // as .group1.
                std::optional<Lookup> indexed = index.ValueUnderPid(valueText, pid);
                if (indexed)
                    indexed->group1 = indexed->group2;  // the pattern has one group: the vid
                vidPart = Find(indexed, R"(name_alias":")" + valueLiteral + R"(","pid":)" + pid + valueTail,
                               valueHead + pid + R"(,"prop_name":")", schema)
                              .group1;
            }
        }
        // Only entries after this one see the brand text, which the 型号/系列/品名 grouping below reads.
        if (pid == kBrandPid)
            item.brandText = value;

        if (!vidPart.empty()) {
            props.Replace(at, pid + vidPart + ";");
            continue;
        }
        // With no schema vid the value may be a sale value shown on the page. Tmall and other
        // pages mark it up differently; group 1 is the data-value and group 3 the shown text.
        const std::string markupPattern =
            item.isTmall ? R"~(<li data-value="(.*?)"(.*?)[>"]()~" + MarkupLiteral(value) + R"()[<|"])"
                         : R"(<li data-value="(.*?)(".*?|".*?\s<a.*?\s.*?)<span>()" + MarkupLiteral(value) + ")</span>";
        RegexObject markup;
        markup.Create(markupPattern);
        const std::string pv = markup.Execute(item.pageText) > 0 ? markup.SubMatchText(1, 1) : std::string();
        if (!pv.empty()) {
            props.Replace(at, pv + ";");
            const std::string shown = markup.SubMatchText(1, 3);
            // The shown text becomes the alias of that pv, cut by CutLongSaleName when the zly
            // option is set.
            item.data.propAlias += pv + ":" + (context.options.zly ? CutLongSaleName(shown) : shown) + ";";
        } else if (name == "型号" || name == "系列" || name == "品名") {
            props.Replace(at, "");
            const std::string group = item.brandText + ";" + name + ";" + value;
            // The first group is prepended under the brand pid. Later ones replace every
            // occurrence of the brand text in inputValues, and nothing happens when that text is
            // empty.
            if (!brandInPids) {
                inputPids.Prepend(std::string(kBrandPid) + ",");
                inputValues.Prepend(group + ",");
                brandInPids = true;
            } else if (!item.brandText.empty()) {
                inputValues.ReplaceAll(item.brandText, group);
            }
        } else {
            // Free text takes the schema's pid, or a random one when none was found, with
            // kFreeTextVid. The value is prepended to inputValues at the same place as its pid.
            const std::string p = pid.empty() ? RandomPid() : pid;
            props.Replace(at, p + ":" + std::string(kFreeTextVid) + ";");
            inputPids.Prepend(p + ",");
            inputValues.Prepend(value + ",");
            brandInPids = brandInPids || p.find(kBrandPid) != std::string::npos;
        }
    }
    item.propsText = props.Text();
    // The sale values come before the rewritten properties.
    item.data.cateProps = item.salePvList + item.propsText;
    item.data.inputPids = inputPids.Text();
    item.data.inputValues = inputValues.Text();
}

}  // namespace tallowin
