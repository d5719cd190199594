// The open-platform gateway's item answer (taobao.item.get, XML): the same item as its pages tell, in the form
// of the marketplace's API: category, price, stock, location, properties with their names, sale values with their
// aliases, SKUs, main and sale-value pictures, both descriptions and the food-safety data.

#include <optional>

#include "collector/detail.h"
#include "collector/properties.h"
#include "item_model.h"
#include "item_routes.h"
#include "picture_routes.h"
#include "web/text.h"

namespace market {
namespace {

// Escapes "&" first, so the "&" of the entities added afterwards is not escaped again: "a<b" gives
// "a&lt;b", not "a&amp;lt;b". Apostrophes pass through unchanged.
std::string Xml(const std::string& text) {
    std::string out = tallowin::ReplaceAll(text, "&", "&amp;");
    out = tallowin::ReplaceAll(out, "<", "&lt;");
    out = tallowin::ReplaceAll(out, ">", "&gt;");
    return tallowin::ReplaceAll(out, "\"", "&quot;");
}

// Only the text is escaped; the element name goes in as given, so callers pass fixed tag names.
std::string Element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + Xml(text) + "</" + name + ">";
}

// A stable made-up number for a property or value the category schema does not name.
std::string MadeUpId(const std::string& text, std::uint64_t base) {
    // The id is base plus the hash modulo 9000000. With base 10000000 the ids fall in
    // 10000000..18999999, and with base 100000000 in 100000000..108999999, so property ids and
    // value ids never overlap.
    return std::to_string(base + MarketMix(text) % 9000000);
}

// The property values as the mobile detail lists them: one per comma-separated piece, ",," keeping its comma.
// A ";" stays: the gateway sends it escaped.
std::vector<std::pair<std::string, std::string>> PropertyValues(const MarketItem& item) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, value] : item.props) {
        // A ",," first becomes "\x01," so the split at "," leaves the \x01 at the end of a piece,
        // and the next line turns it back into a comma. For example "a,,b" becomes "a\x01,b",
        // which splits into "a\x01" and "b", giving the values "a," and "b".
        const std::string kept = tallowin::ReplaceAll(value, ",,", "\x01,");
        for (std::string piece : tallowin::SplitText(kept, ",")) {
            piece = tallowin::ReplaceAll(piece, "\x01", ",");
            // An escaped quote (\") in the stored value becomes a plain quote.
            piece = tallowin::ReplaceAll(piece, "\\\"", "\"");
            values.emplace_back(name, piece);
        }
    }
    return values;
}

// A name or value inside props_name or property_alias, whose entries ":" and ";" separate, as the gateway sends it.
std::string GatewayEscaped(const std::string& name) {
    // For example "12:30;x" is sent as "12#cln#30#scln#x", so a value can hold the characters that
    // separate entries.
    return tallowin::ReplaceAll(tallowin::ReplaceAll(name, ":", "#cln#"), ";", "#scln#");
}

// Reads the factory, licence and production-date range from the item's properties. In that loop a
// repeated property keeps its last value, while the prop lambda below returns the first match. An
// item without 厂名 gets no food_security element at all, and any other missing property gives an
// empty element.
std::string FoodSecurity(const MarketItem& item) {
    std::string factory;
    std::string license;
    std::string start;
    std::string end;
    std::string xml;
    const auto field = [&xml](const char* name, const std::string& value) { xml += Element(name, value); };
    std::optional<tallowin::Date> endDate;
    for (const auto& [name, value] : item.props) {
        if (name == "厂名")
            factory = value;
        else if (name == "生产许可证编号")
            license = value;
        else if (name == "生产日期") {
            // A production-date value has the form "start 至 end"; the end part is also parsed as a
            // date for the stock dates.
            start = tallowin::TextBefore(value, " 至 ");
            end = tallowin::TextAfter(value, " 至 ");
            endDate = tallowin::ReadDate(end);
        }
    }
    if (factory.empty())
        return {};
    const auto prop = [&item](std::string_view name) {
        for (const auto& [key, value] : item.props)
            if (key == name)
                return value;
        return std::string();
    };
    // The stock dates are the end of the production range plus 1 and plus 8 days. Both stay empty
    // when that end could not be read as a date.
    const auto later = [&endDate](int days) {
        if (!endDate)
            return std::string();
        const tallowin::Date date = tallowin::AddDays(*endDate, days);
        return tallowin::DateText(date.year, date.month, date.day);
    };
    // The elements are appended in alphabetical order of their names, and supplier repeats the
    // factory name.
    field("contact", prop("厂家联系方式"));
    field("design_code", prop("产品标准号"));
    field("factory", factory);
    field("factory_site", prop("厂址"));
    field("food_additive", prop("食品添加剂"));
    field("mix", prop("配料表"));
    field("period", prop("保质期"));
    field("plan_storage", prop("储藏方法"));
    field("prd_license_no", license);
    field("product_date_end", end);
    field("product_date_start", start);
    field("stock_date_end", later(8));
    field("stock_date_start", later(1));
    field("supplier", factory);
    return "<food_security>" + xml + "</food_security>";
}

}  // namespace

std::string MarketItemXml(const std::string& itemNumber, const MarketState& state) {
    const MarketItem item = MarketItemModel(itemNumber, state);
    const std::string host = "//" + state.httpHostPort;
    std::string province;
    std::string city;
    tallowin::SplitRegion(item.region, province, city);

    std::string props;
    std::string propsName;
    std::string alias;
    for (const MarketSaleValue& value : item.saleValues) {
        // Sale values with pid "20509" are named 尺码 and every other pid 颜色分类. For an alias value,
        // property_alias carries the whole name, while props_name carries the text before "（":
        // "红色（大）" is listed as "红色".
        const std::string pv = value.pid + ":" + value.vid;
        const std::string property = value.pid == "20509" ? "尺码" : "颜色分类";
        std::string standardName = value.name;
        if (value.kind == SaleValueKind::Alias) {
            alias += pv + ":" + GatewayEscaped(value.name) + ";";
            standardName = tallowin::TextBefore(value.name, "（");
        }
        props += pv + ";";
        propsName += pv + ":" + property + ":" + GatewayEscaped(standardName) + ";";
    }
    // The property id hashes only the name, so all values of one property share a pid. The value
    // id hashes "name=value" with ";" replaced by "//".
    for (const auto& [name, value] : PropertyValues(item)) {
        const std::string pv =
            MadeUpId(name, 10000000) + ":" + MadeUpId(name + "=" + tallowin::ReplaceAll(value, ";", "//"), 100000000);
        props += pv + ";";
        propsName += pv + ":" + GatewayEscaped(name) + ":" + GatewayEscaped(value) + ";";
    }

    std::string skus;
    for (const MarketSku& sku : MarketSkus(item)) {
        // The gateway names a custom value by its own property, as the page's other markup does.
        const std::string key = sku.key.starts_with("-1:") ? "1627207" + sku.key.substr(2) : sku.key;
        skus += "<sku>" + Element("price", sku.price) + Element("properties", key) +
                Element("quantity", std::to_string(sku.stock)) + "</sku>";
    }
    std::string mainPictures;
    // Picture positions count from 0 in the order MarketMainPictures returns them.
    int position = 0;
    for (const std::string& path : MarketMainPictures(itemNumber)) {
        mainPictures += "<item_img>" + Element("position", std::to_string(position++)) +
                        Element("url", "http:" + host + path) + "</item_img>";
    }
    std::string salePictures;
    for (const MarketSaleValue& value : item.saleValues) {
        if (!value.picturePath.empty()) {
            salePictures += "<prop_img>" + Element("properties", value.pid + ":" + value.vid) +
                            Element("url", "http:" + host + value.picturePath) + "</prop_img>";
        }
    }
    // Indexes 0..3 are read, so the description pictures must number at least four. The first
    // three URLs stay protocol-relative ("//host..."), and only the fourth gets "https:".
    const std::vector<std::string> p = MarketDescriptionPictures(itemNumber);
    // The same pages as the mobile description service's answer.
    const std::string wireless = "<wapDesc><img>" + host + p[0] + "</img><img>" + host + p[1] + "</img><txt>尺码说明 " +
                                 itemNumber + "</txt><img>" + host + p[2] + "</img><img>https:" + host + p[3] +
                                 "</img></wapDesc>";

    // Only an item whose change is NoTitle carries approve_status "instock"; no other item has the
    // element.
    const bool offShelf = state.ChangeOf(itemNumber) == ItemChange::NoTitle;
    // Backslashes are removed from the description. The trailing comment uses the item number's
    // last three characters, or the whole number when it has three or fewer, so "123456" ends with
    // "<!--top456.cm3-->".
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>" +
           (offShelf ? Element("approve_status", "instock") : std::string()) + Element("cid", item.cid) +
           Element("desc", tallowin::ReplaceAll(MarketDescription(itemNumber, state), "\\", "")) + FoodSecurity(item) +
           "<item_imgs>" + mainPictures + "</item_imgs>" + "<location>" + Element("city", city) +
           Element("state", province) + "</location>" + Element("num", std::to_string(item.quantity)) +
           Element("num_iid", itemNumber) + Element("price", item.price) + "<prop_imgs>" + salePictures +
           "</prop_imgs>" + Element("property_alias", alias) + Element("props", props) +
           Element("props_name", propsName) + "<skus>" + skus + "</skus>" +
           Element("title", MarketServedTitle(itemNumber, state)) + Element("wireless_desc", wireless) +
           "</item></item_get_response><!--top" + itemNumber.substr(itemNumber.size() > 3 ? itemNumber.size() - 3 : 0) +
           ".cm3-->";
}

}  // namespace market
