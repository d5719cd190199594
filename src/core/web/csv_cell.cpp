/*
 * Writes and reads single CSV cells in which a double quote inside a quoted cell is written as
 * two. AppendCsvCell quotes a value only when it holds a comma, quote or line break, or when the
 * caller asks for quotes, and CsvCell wraps it in a new string. AppendCsvUnquoted and CsvUnquoted
 * undo the doubled quotes of a quoted cell's inside. ReadCsvCell parses one cell starting at `at`
 * and leaves `at` on the character after the cell.
 */
#include "web/csv_cell.h"

#include <algorithm>

namespace tallowin {

bool CsvNeedsQuotes(std::string_view value) {
    return value.find_first_of(",\"\r\n") != std::string_view::npos;
}

void AppendCsvCell(std::string& out, std::string_view value, bool alwaysQuote, std::string_view quote) {
    if (!alwaysQuote && !CsvNeedsQuotes(value)) {
        out.append(value);
        return;
    }
    out.append(quote);
    // For example, a"b is written as "a""b", with each quote copied and then repeated once.
    for (std::size_t at = 0;;) {
        const std::size_t found = value.find('"', at);
        if (found == std::string_view::npos) {
            out.append(value.substr(at));
            break;
        }
        out.append(value.substr(at, found + 1 - at));
        out += '"';
        at = found + 1;
    }
    out.append(quote);
}

std::string CsvCell(std::string_view value) {
    std::string cell;
    AppendCsvCell(cell, value);
    return cell;
}

void AppendCsvUnquoted(std::string& out, std::string_view inside) {
    for (std::size_t at = 0;;) {
        const std::size_t found = inside.find('"', at);
        if (found == std::string_view::npos) {
            out.append(inside.substr(at));
            return;
        }
        out.append(inside.substr(at, found + 1 - at));
        // "" becomes a single quote, and a lone quote is kept as it is.
        at = found + (found + 1 < inside.size() && inside[found + 1] == '"' ? 2 : 1);
    }
}

std::string CsvUnquoted(std::string_view inside) {
    std::string value;
    value.reserve(inside.size());
    AppendCsvUnquoted(value, inside);
    return value;
}

// Returns false on a quote inside an unquoted cell, a quoted cell that never closes, or text after
// a closing quote that is not a comma or line break. For example, "a""b",c read from 0 gives a"b
// with `at` on the comma.
bool ReadCsvCell(std::string_view text, std::size_t& at, std::string& value) {
    value.clear();
    if (at >= text.size() || text[at] != '"') {
        const std::size_t stop = std::min(text.find_first_of(",\"\r\n", at), text.size());
        value.append(text.substr(at, stop - at));
        at = stop;
        return at >= text.size() || text[at] != '"';
    }
    ++at;
    while (true) {
        const std::size_t close = text.find('"', at);
        if (close == std::string_view::npos)
            return false;
        value.append(text.substr(at, close - at));
        at = close + 1;
        if (at < text.size() && text[at] == '"') {
            value += '"';
            ++at;
            continue;
        }
        break;
    }
    return at >= text.size() || text[at] == ',' || text[at] == '\r' || text[at] == '\n';
}

}  // namespace tallowin
