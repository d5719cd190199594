#pragma once
// A CSV reader as strict as a spreadsheet importer that refuses bad files: lines end "\r\n"; a field is either
// plain (no double quote, no line break) or enclosed in double quotes with every inner quote doubled and the
// closing quote followed by "," or the line end. Anything else is an error naming the line.

#include <algorithm>
#include <string>
#include <vector>

namespace strict_csv {

struct Table {
    std::vector<std::vector<std::string>> lines;  // fields with quotes removed and "" made one quote
    std::string error;                            // empty when the whole text is well formed
};

inline Table Parse(const std::string& text) {
    Table table;
    std::vector<std::string> fields;
    std::string field;
    std::size_t i = 0;
    const auto fail = [&table](const std::string& why) {
        table.error = "line " + std::to_string(table.lines.size() + 1) + ": " + why;
        return table;
    };
    if (text.empty())
        return table;
    while (true) {
        const bool quoted = i < text.size() && text[i] == '"';
        if (quoted) {
            ++i;
            while (true) {
                if (i >= text.size())
                    return fail("a quoted field is never closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"')
                    return fail("a double quote inside a plain field");
                field += text[i++];
            }
        }
        fields.push_back(std::move(field));
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') {
            i += 2;
            table.lines.push_back(std::move(fields));
            fields.clear();
            if (i == text.size())
                return table;
            continue;
        }
        if (i >= text.size())
            return fail("the last line has no line break");
        return fail(quoted ? "text after a closing quote" : "a line break that is not \"\\r\\n\"");
    }
}

// Lines written back as a spreadsheet program saves CSV: a value quoted only when it needs it (a comma, a quote or a
// line break), each line closed by `lineEnd`. `padded`: every line as wide as the widest, as such a program writes
// them; otherwise each as it is, as a hand edit leaves it.
inline std::string Write(std::vector<std::vector<std::string>> lines, const std::string& lineEnd, bool padded) {
    std::size_t width = 0;
    for (const auto& line : lines)
        width = std::max(width, line.size());
    std::string text;
    for (auto& line : lines) {
        if (padded)
            line.resize(width);
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += i > 0 ? "," : "";
            if (line[i].find_first_of(",\"\r\n") == std::string::npos) {
                text += line[i];
                continue;
            }
            text += '"';
            for (const char c : line[i])
                text += c == '"' ? std::string("\"\"") : std::string(1, c);
            text += '"';
        }
        text += lineEnd;
    }
    return text;
}

}  // namespace strict_csv
