#include "package/package_file.h"

#include "package/record_layout.h"
#include "settings/file_write.h"
#include "web/codepage.h"

namespace tallowin {
namespace {

// The fields of a record line as [start, end) spans of their raw text; false when the line is not well formed.
bool FieldSpans(std::string_view line, std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    spans.clear();
    if (!line.ends_with("\r\n"))
        return false;
    const std::string_view body = line.substr(0, line.size() - 2);
    std::size_t at = 0;
    while (true) {
        const std::size_t start = at;
        if (at < body.size() && body[at] == '"') {
            ++at;
            while (true) {
                if (at >= body.size())
                    return false;
                if (body[at] == '"') {
                    if (at + 1 < body.size() && body[at + 1] == '"') {
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                ++at;
            }
        } else {
            while (at < body.size() && body[at] != ',') {
                if (body[at] == '"' || body[at] == '\r' || body[at] == '\n')
                    return false;
                ++at;
            }
        }
        spans.emplace_back(start, at);
        if (at == body.size())
            return true;
        if (body[at] != ',')
            return false;
        ++at;
    }
}

std::string FieldValue(std::string_view raw) {
    if (raw.empty() || raw.front() != '"')
        return std::string(raw);
    std::string value;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        value += raw[i];
        if (raw[i] == '"')
            ++i;
    }
    return value;
}

}  // namespace

std::string PackageFile::Text() const {
    std::string text = PackageHeader(layout);
    for (const std::string& record : records)
        text += record;
    return text;
}

bool ParsePackageBytes(std::string_view bytes, PackageFile& package, std::string* error) {
    package = PackageFile{};
    const auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const std::string text = GbkToUtf8(bytes);
    std::size_t at = std::string::npos;
    for (const int layout : {5, 4}) {
        if (text.starts_with(PackageHeader(layout))) {
            package.layout = layout;
            at = PackageHeader(layout).size();
            break;
        }
    }
    if (at == std::string::npos)
        return fail("不是淘宝助理数据包（开头不是4.x或5.x的表头）");
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    while (at < text.size()) {
        // A record ends at the first line end outside quotes.
        bool quoted = false;
        std::size_t end = at;
        for (; end < text.size(); ++end) {
            if (text[end] == '"')
                quoted = !quoted;
            else if (!quoted && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
                break;
        }
        if (end >= text.size())
            return fail("数据包第 " + std::to_string(package.records.size() + 1) + " 条记录不完整");
        std::string record = text.substr(at, end + 2 - at);
        if (!FieldSpans(record, spans))
            return fail("数据包第 " + std::to_string(package.records.size() + 1) + " 条记录的格式不对");
        package.records.push_back(std::move(record));
        at = end + 2;
    }
    return true;
}

bool ReadPackageFile(const std::string& path, PackageFile& package, std::string* error) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        if (error)
            *error = "无法读取数据包 " + path;
        return false;
    }
    if (!ParsePackageBytes(bytes, package, error)) {
        if (error)
            *error += "：" + path;
        return false;
    }
    return true;
}

bool SplitRecord(std::string_view line, std::vector<std::string>& fields) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    fields.clear();
    if (!FieldSpans(line, spans))
        return false;
    for (const auto& [start, end] : spans)
        fields.push_back(FieldValue(line.substr(start, end - start)));
    return true;
}

bool ReplaceRecordField(std::string& line, std::size_t column, std::string_view value) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (!FieldSpans(line, spans) || column >= spans.size())
        return false;
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    line.replace(spans[column].first, spans[column].second - spans[column].first, quoted);
    return true;
}

std::string PackageFileBytes(const PackageFile& package) {
    return Utf8ToGbk(package.Text(), '?');
}

}  // namespace tallowin
