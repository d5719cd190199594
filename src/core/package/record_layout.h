#pragma once
// The two Taobao Assistant layouts: their headers and one record line per item. Quoted fields are enclosed in
// the placeholder "|*|", which becomes a double quote when the package is written.

#include <string>
#include <string_view>

#include "package/item_record.h"

namespace tallowin {

inline constexpr std::string_view kQuoteMark = "|*|";

// 4 (Taobao Assistant 4.x, 46 columns) or 5 (5.x, 51 columns); any other value means 5.
int NormalLayout(int packageLayout);
int ColumnCount(int packageLayout);

// The header lines of the layout, each ending "\r\n".
std::string PackageHeader(int packageLayout);

// One record line closed by "\r\n". No side effects; values are written as they are (the producing stages
// double the double quotes that belong to a value). `tmallItemHost` goes into the 4.x item address column.
std::string AssembleRecord(const ItemData& item, int packageLayout, std::string_view tmallItemHost);

}  // namespace tallowin
