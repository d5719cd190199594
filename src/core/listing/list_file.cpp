/*
 * Writes and reads the item list file. ListFileBytes joins each row's fields with "||" in the
 * order title, id, price, address and converts the text to GBK. ParseListFile decodes the bytes,
 * splits them into lines and fields, and maps the fields back onto ItemRow. WriteListFile and
 * ReadListFile wrap the two around an atomic write and a whole-file read.
 */
#include "listing/list_file.h"

#include "file_write.h"
#include "web/codepage.h"
#include "web/text.h"

namespace tallowin {

std::string ListFileBytes(const std::vector<ItemRow>& rows) {
    std::string text;
    for (const ItemRow& row : rows) {
        // The separator goes before every row but the first, so no "\r\n" trails the text.
        if (!text.empty())
            text += "\r\n";
        text += row.title + "||" + row.id + "||" + row.price + "||" + row.address;
    }
    return Utf8ToGbk(Trim(text));
}

std::vector<ItemRow> ParseListFile(std::string_view gbkBytes, int* skippedLines) {
    // Decoded before splitting: a GBK trail byte can be "|" (0x7C), which a split of the raw bytes would cut.
    const std::string text = GbkToUtf8(gbkBytes);
    std::vector<ItemRow> rows;
    int skipped = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line = std::string_view(text).substr(start, end - start);
        // Lines end at '\n' and a '\r' before it is dropped, so files with "\r\n" and with bare
        // line feeds both read.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = end + 1;
        std::vector<std::string> parts = SplitText(line, "||");
        // A line with three or five parts is skipped like any other non-row; only a skipped line
        // with something besides blanks is counted.
        if (parts.size() != 4) {
            if (!Trim(line).empty())
                ++skipped;
            continue;
        }
        // The file's field order is title, id, price, address while ItemRow is title, price,
        // address, id, hence parts 0, 2, 3, 1.
        rows.push_back({std::move(parts[0]), std::move(parts[2]), std::move(parts[3]), std::move(parts[1])});
    }
    // Written only when asked for; ReadListFile zeroes it first, so a failed read reports 0.
    if (skippedLines)
        *skippedLines = skipped;
    return rows;
}

bool WriteListFile(const std::string& path, const std::vector<ItemRow>& rows, std::string* error) {
    return WriteFileAtomically(path, ListFileBytes(rows), error);
}

bool ReadListFile(const std::string& path, std::vector<ItemRow>& rows, std::string* error, int* skippedLines) {
    rows.clear();
    if (skippedLines)
        *skippedLines = 0;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        if (error)
            *error = "无法读取文件 " + path;
        return false;
    }
    rows = ParseListFile(bytes, skippedLines);
    return true;
}

std::string SkippedLinesMessage(int lines) {
    return "  列表文件中有 " + std::to_string(lines) + " 行不是用“||”分开的四段，已跳过\r\n";
}

}  // namespace tallowin
