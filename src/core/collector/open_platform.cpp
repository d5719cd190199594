#include "collector/open_platform.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

#include "collector/detail.h"
#include "web/text.h"
#include "web/utf8.h"

namespace tallowin {
namespace {

// An element of the answer: its name, its text (entities read) and its child elements.
struct Element {
    std::string name;
    std::string text;
    std::vector<std::unique_ptr<Element>> children;
    bool closed = false;  // its end tag came (or it was an empty-element tag)

    const Element* Child(std::string_view childName) const {
        for (const auto& child : children)
            if (child->name == childName)
                return child.get();
        return nullptr;
    }
    std::string ChildText(std::string_view childName) const {
        const Element* child = Child(childName);
        return child ? Trim(child->text) : std::string();
    }
};

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    utf8::Append(out, code);
}

// Character data with its entities read; an entity it does not know stays as it is.
void AppendText(std::string& out, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        out.append(text.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
        if (amp == std::string_view::npos)
            return;
        // An entity is short: the search for its end stays near it, so that text full of "&" is read in one pass.
        const std::size_t end = text.substr(amp, 13).find(';');
        const std::string_view entity = end == std::string_view::npos ? "" : text.substr(amp + 1, end - 1);
        at = entity.empty() ? amp + 1 : amp + end + 1;
        if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "amp") {
            out += '&';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            std::uint32_t code = 0;
            bool digits = entity.size() > (hex ? 2u : 1u);
            for (const char c : entity.substr(hex ? 2 : 1)) {
                const int digit = c >= '0' && c <= '9'          ? c - '0'
                                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
                if (digit < 0 || code > 0x10FFFF) {
                    digits = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            }
            if (digits)
                AppendUtf8(out, code);
            else
                out.append(text.substr(amp, at - amp));
        } else {
            out += '&';
            at = amp + 1;
        }
    }
}

// The answer's elements, read in one pass. Nothing the answer holds can make the reading deeper than this.
constexpr std::size_t kDeepest = 32;

std::unique_ptr<Element> ReadElements(std::string_view xml) {
    auto root = std::make_unique<Element>();
    std::vector<Element*> open = {root.get()};
    std::size_t at = 0;
    while (at < xml.size()) {
        const std::size_t lt = xml.find('<', at);
        if (lt == std::string_view::npos) {
            AppendText(open.back()->text, xml.substr(at));
            break;
        }
        AppendText(open.back()->text, xml.substr(at, lt - at));
        const std::string_view rest = xml.substr(lt);
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = xml.find("]]>", lt + 9);
            open.back()->text.append(
                xml.substr(lt + 9, end == std::string_view::npos ? std::string_view::npos : end - lt - 9));
            at = end == std::string_view::npos ? xml.size() : end + 3;
            continue;
        }
        if (rest.starts_with("<!--")) {
            const std::size_t end = xml.find("-->", lt + 4);
            at = end == std::string_view::npos ? xml.size() : end + 3;
            continue;
        }
        const std::size_t gt = xml.find('>', lt);
        if (gt == std::string_view::npos)
            break;
        std::string_view tag = xml.substr(lt + 1, gt - lt - 1);
        at = gt + 1;
        if (tag.empty() || tag[0] == '?' || tag[0] == '!')
            continue;
        if (tag[0] == '/') {
            const std::string name = Trim(tag.substr(1));
            // An end tag closes the innermost open element of its name; a stray one is left alone.
            for (std::size_t i = open.size(); i > 1; --i) {
                if (open[i - 1]->name == name) {
                    open[i - 1]->closed = true;
                    open.resize(i - 1);
                    break;
                }
            }
            continue;
        }
        const bool empty = tag.back() == '/';
        if (empty)
            tag.remove_suffix(1);
        const std::size_t nameEnd = tag.find_first_of(" \t\r\n");
        auto element = std::make_unique<Element>();
        element->name = std::string(tag.substr(0, nameEnd));
        element->closed = empty;
        Element* child = element.get();
        open.back()->children.push_back(std::move(element));
        if (!empty && open.size() < kDeepest)
            open.push_back(child);
    }
    return root;
}

// A name as the platform sends it inside props_name and property_alias, where ":" and ";" separate the entries: a
// ":" of the name itself comes as "#cln#", a ";" as "#scln#".
std::string PropertyNameText(std::string_view sent) {
    std::string name;
    name.reserve(sent.size());
    for (std::size_t at = 0; at < sent.size();) {
        if (sent.substr(at).starts_with("#cln#")) {
            name += ':';
            at += 5;
        } else if (sent.substr(at).starts_with("#scln#")) {
            name += ';';
            at += 6;
        } else {
            name += sent[at++];
        }
    }
    return name;
}

// "pid:vid:name:value;" entries, split on the real separators, then the names and values decoded.
std::vector<OpenPlatformProperty> PropertiesNamed(std::string_view propsName) {
    std::vector<OpenPlatformProperty> properties;
    for (const std::string& entry : SplitText(propsName, ";")) {
        const std::vector<std::string> parts = SplitText(entry, ":");
        if (parts.size() < 4)
            continue;
        std::string value = parts[3];
        for (std::size_t i = 4; i < parts.size(); ++i)
            value += ":" + parts[i];
        properties.push_back({parts[0], parts[1], PropertyNameText(parts[2]), PropertyNameText(value)});
    }
    return properties;
}

// The food-safety data in the form the mobile detail's food properties give (see SplitFoodFields).
std::string FoodParame(const Element& food) {
    const auto part = [&food](std::string_view name) { return food.ChildText(name); };
    const std::string factory = part("factory");
    std::string dates = part("product_date_end") + ";product_date_start:" + part("product_date_start") +
                        ";stock_date_end:" + part("stock_date_end") + ";stock_date_start:" + part("stock_date_start");
    // Without any date the field takes the fixed text a food item without a production range gets from its page.
    if (dates == ";product_date_start:;stock_date_end:;stock_date_start:")
        dates += ";";
    std::string foodparame =
        "contact:" + part("contact") + ";design_code:" + part("design_code") + ";factory:" + factory +
        ";factory_site:" + part("factory_site") + ";food_additive:" + part("food_additive") + ";mix:" + part("mix") +
        ";period:" + part("period") + ";plan_storage:" + part("plan_storage") +
        ";prd_license_no:" + ReplaceAll(part("prd_license_no"), " ", "") + ";product_date_end:" + dates +
        ";supplier:" + (part("supplier").empty() ? factory : part("supplier")) + ";";
    return ReplaceAll(foodparame, ",", "，");
}

// A picture address without its scheme ("//host/path"), as the page's picture markers give them.
std::string WithoutScheme(const std::string& url) {
    const std::size_t scheme = url.find("//");
    return scheme == std::string::npos ? url : url.substr(scheme);
}

}  // namespace

std::optional<OpenPlatformAnswer> ReadOpenPlatformAnswer(std::string_view text) {
    const std::unique_ptr<Element> root = ReadElements(text);
    OpenPlatformAnswer answer;
    if (const Element* error = root->Child("error_response")) {
        OpenPlatformError fault;
        fault.code = error->ChildText("code");
        fault.message = error->ChildText("msg");
        const std::string subCode = error->ChildText("sub_code");
        const std::string subMessage = error->ChildText("sub_msg");
        if (!subCode.empty() || !subMessage.empty())
            fault.message += "（" + Trim(subCode + " " + subMessage) + "）";
        answer.error = std::move(fault);
        return answer;
    }
    const Element* response = root->Child("item_get_response");
    const Element* source = response ? response->Child("item") : nullptr;
    if (source == nullptr)
        return std::nullopt;
    OpenPlatformItem item;
    item.title = source->ChildText("title");
    item.cid = source->ChildText("cid");
    item.price = source->ChildText("price");
    item.num = source->ChildText("num");
    item.approveStatus = source->ChildText("approve_status");
    item.whole = source->closed && response->closed;
    if (const Element* location = source->Child("location")) {
        item.state = location->ChildText("state");
        item.city = location->ChildText("city");
    }
    item.properties = PropertiesNamed(source->ChildText("props_name"));
    item.propertyAlias = source->ChildText("property_alias");
    if (const Element* skus = source->Child("skus")) {
        for (const auto& sku : skus->children)
            if (sku->name == "sku")
                item.skus.push_back(
                    {sku->ChildText("properties"), sku->ChildText("price"), sku->ChildText("quantity")});
    }
    if (const Element* pictures = source->Child("item_imgs")) {
        std::vector<std::pair<int, std::string>> ordered;
        for (const auto& picture : pictures->children) {
            const std::string url = picture->ChildText("url");
            if (picture->name != "item_img" || url.empty())
                continue;
            ordered.emplace_back(std::atoi(picture->ChildText("position").c_str()), WithoutScheme(url));
        }
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [position, url] : ordered)
            item.pictures.push_back(std::move(url));
    }
    if (const Element* pictures = source->Child("prop_imgs")) {
        for (const auto& picture : pictures->children) {
            const std::string url = picture->ChildText("url");
            if (picture->name == "prop_img" && !url.empty())
                item.salePictures.push_back({picture->ChildText("properties"), WithoutScheme(url)});
        }
    }
    // The description keeps its own blanks and line breaks.
    if (const Element* desc = source->Child("desc"))
        item.description = desc->text;
    if (const Element* wireless = source->Child("wireless_desc"))
        item.wirelessDescription = Trim(wireless->text);
    if (const Element* food = source->Child("food_security"); food && !food->children.empty())
        item.foodparame = FoodParame(*food);
    answer.item = std::move(item);
    return answer;
}

bool TakeOpenPlatformItem(ItemWork& item, const CancelHook& cancel) {
    const OpenPlatformItem& source = *item.openPlatform;
    ItemData& data = item.data;
    data.price = source.price;
    data.num = source.num;
    data.location_state = source.state;
    data.location_city = source.city.empty() ? source.state : source.city;
    // The page's SKU list is written in front, one entry after another: the same order here, the last SKU first.
    // Appended from the end, so that an item of many thousand SKUs costs one pass, not one copy of the field per SKU.
    std::size_t size = 0;
    for (const OpenPlatformSku& sku : source.skus)
        size += sku.price.size() + sku.quantity.size() + sku.properties.size() + 4;
    std::string skuProps;
    skuProps.reserve(size);
    std::size_t done = 0;
    for (auto sku = source.skus.rbegin(); sku != source.skus.rend(); ++sku) {
        if ((++done & 0x3FF) == 0 && cancel && cancel())
            return false;
        skuProps.append(sku->price).append(":").append(sku->quantity).append("::").append(sku->properties).append(";");
    }
    data.skuProps = std::move(skuProps);
    return true;
}

std::vector<ShownSaleValue> OpenPlatformSaleValues(const OpenPlatformItem& item) {
    std::set<std::string> salePids;
    for (const OpenPlatformSku& sku : item.skus)
        for (const std::string& pair : SplitText(sku.properties, ";"))
            salePids.insert(TextBefore(pair, ":"));
    for (const OpenPlatformSalePicture& picture : item.salePictures)
        salePids.insert(TextBefore(picture.properties, ":"));
    std::vector<ShownSaleValue> values;
    std::set<std::string> seen;
    for (const OpenPlatformProperty& property : item.properties) {
        const std::string pv = property.pid + ":" + property.vid;
        if (salePids.count(property.pid) == 0 || !seen.insert(pv).second)
            continue;
        // A value shown under a name of its own (an alias) is shown by that name.
        std::string shown = PropertyNameText(TextBetween(";" + item.propertyAlias + ";", ";" + pv + ":", ";"));
        if (shown.empty())
            shown = property.value;
        values.push_back({pv, shown});
    }
    return values;
}

std::string OpenPlatformPropertyList(const OpenPlatformItem& item) {
    std::set<std::string> salePids;
    for (const ShownSaleValue& value : OpenPlatformSaleValues(item))
        salePids.insert(TextBefore(value.pv, ":"));
    std::string list;
    for (const OpenPlatformProperty& property : item.properties) {
        if (salePids.count(property.pid) == 0)
            list += ReplaceAll(property.name, ";", "//") + ":" + ReplaceAll(property.value, ";", "//") + ";";
    }
    return list;
}

}  // namespace tallowin
