#pragma once
// The open-platform channel answers with structured item data (XML), not with an item page: it is read as such,
// into the same values the page stages take from a page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/item_work.h"

namespace tallowin {

struct OpenPlatformProperty {
    std::string pid;
    std::string vid;
    std::string name;   // the property's name, the platform's escapes decoded
    std::string value;  // the value's name, likewise
};

struct OpenPlatformSku {
    std::string properties;  // pid:vid pairs joined by ";"
    std::string price;
    std::string quantity;
};

struct OpenPlatformSalePicture {
    std::string properties;  // the sale value's pid:vid
    std::string url;
};

struct OpenPlatformItem {
    std::string title;
    std::string cid;
    std::string price;
    std::string num;
    std::string state;
    std::string city;
    std::vector<OpenPlatformProperty> properties;  // props_name, in its order
    std::string propertyAlias;                     // pid:vid:name; entries, the names still sent escaped
    std::vector<OpenPlatformSku> skus;
    std::vector<std::string> pictures;  // the main pictures, by position
    std::vector<OpenPlatformSalePicture> salePictures;
    std::string description;
    std::string wirelessDescription;
    std::string foodparame;     // the food-safety field, "" without food data
    std::string approveStatus;  // "onsale", or "instock" for an item taken off the shelf; "" when not given
    // The answer ended where it should (the item and the response closed): an answer cut on the way holds only
    // part of its SKUs and descriptions.
    bool whole = false;
};

struct OpenPlatformError {
    std::string code;
    std::string message;  // msg, with sub_code and sub_msg when the answer has them
};

struct OpenPlatformAnswer {
    std::optional<OpenPlatformItem> item;
    std::optional<OpenPlatformError> error;
};

// The gateway's answer: an item or an error; nullopt when the text is neither (no answer, another page).
std::optional<OpenPlatformAnswer> ReadOpenPlatformAnswer(std::string_view text);

// The price, stock, location and SKU list of item.openPlatform, in the form the page stages give them. The other
// stages take title, category, properties, sale values, description and pictures from item.openPlatform too.
// False, the SKU list not taken, when `cancel` ended the work on the way (the run stopped, the item's time ran out).
bool TakeOpenPlatformItem(ItemWork& item, const CancelHook& cancel = {});

// The sale values of the item, as a page's sale-value markup lists them: pid:vid and the name shown.
struct ShownSaleValue {
    std::string pv;
    std::string shown;
};
std::vector<ShownSaleValue> OpenPlatformSaleValues(const OpenPlatformItem& item);

// name ":" value ";" for each property that is no sale property, as the mobile detail's list gives them.
std::string OpenPlatformPropertyList(const OpenPlatformItem& item);

}  // namespace tallowin
