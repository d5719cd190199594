#pragma once

#include <string>

namespace tallowin {

// One row of the item list.
struct ItemRow {
    std::string title;    // column 0 "名称"
    std::string price;    // column 1 "价格" (crawled rows only)
    std::string address;  // column 2 "宝贝地址"
    std::string id;       // column 3 "ID", decimal digits
};

}  // namespace tallowin
