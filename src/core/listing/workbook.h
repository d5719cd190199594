#pragma once
// "用EXCEL打开宝贝列表": a workbook of the list's first three columns, written with libxlsxwriter
// for the default spreadsheet program to open.

#include <string>
#include <vector>

#include "listing/item_row.h"

namespace tallowin {

// run directory + "/temp.xlsx"
std::string WorkbookPath(const std::string& runDirectory);

// Row 1 "宝贝名称", "宝贝价格", "宝贝地址"; then one row per list row with title, price and address, every cell a
// text cell with number format "@". Returns "" when written, else a one-line reason for the user.
std::string WriteWorkbook(const std::string& path, const std::vector<ItemRow>& rows);

}  // namespace tallowin
