/*
 * Writes the list rows to an .xlsx workbook through libxlsxwriter. The workbook is built under a
 * temporary name beside the target and renamed over it only after every cell write and the close
 * succeeded. On any failure the temporary file is removed and a one-line reason is returned.
 */
#include "listing/workbook.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <system_error>

#include "platform.h"

namespace tallowin {

std::string WorkbookPath(const std::string& runDirectory) {
    return runDirectory + "/temp.xlsx";
}

std::string WriteWorkbook(const std::string& path, const std::vector<ItemRow>& rows) {
    // libxlsxwriter writes the target directly; a temporary name keeps a half-written file from replacing the old.
    const std::string temporary = path + ".part.xlsx";
    std::string reason;
    // When FilePath gives an empty path for the temporary name, its reason goes into the message.
    if (FilePath(temporary, &reason).empty())
        return "无法创建表格文件 " + path + "（" + reason + "）";
    lxw_workbook* workbook = workbook_new(temporary.c_str());
    if (!workbook)
        return "无法创建表格文件 " + path;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* text = workbook_add_format(workbook);
    format_set_num_format_index(text, 49);  // the built-in text format "@"
    lxw_error error = LXW_NO_ERROR;
    // error keeps the first failing code; every later cell write is then skipped.
    const auto put = [&](lxw_row_t row, lxw_col_t column, const std::string& value) {
        if (error == LXW_NO_ERROR)
            error = worksheet_write_string(sheet, row, column, value.c_str(), text);
    };
    put(0, 0, "宝贝名称");
    put(0, 1, "宝贝价格");
    put(0, 2, "宝贝地址");
    for (std::size_t j = 0; j < rows.size(); ++j) {
        // Row 0 holds the headings, so list row j goes to sheet row j + 1.
        const auto row = static_cast<lxw_row_t>(j + 1);
        put(row, 0, rows[j].title);
        put(row, 1, rows[j].price);
        put(row, 2, rows[j].address);
    }
    worksheet_set_column(sheet, 0, 0, 60, nullptr);
    worksheet_set_column(sheet, 1, 1, 12, nullptr);
    worksheet_set_column(sheet, 2, 2, 50, nullptr);
    // The workbook is closed even after a cell failed, which also frees it; both results are
    // checked afterwards.
    const lxw_error closed = workbook_close(workbook);
    std::error_code ignored;
    if (error != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        std::filesystem::remove(FilePath(temporary), ignored);
        // A cell error is reported in preference to the close error.
        return "无法写入表格文件 " + path + "（" + lxw_strerror(error != LXW_NO_ERROR ? error : closed) + "）";
    }
    std::error_code renamed;
    // The error_code overload reports a failed rename instead of throwing.
    std::filesystem::rename(FilePath(temporary), FilePath(path), renamed);
    if (renamed) {
        std::filesystem::remove(FilePath(temporary), ignored);
        return "无法写入表格文件 " + path + "（" + renamed.message() + "）";
    }
    return {};
}

}  // namespace tallowin
#include "platform.h"
