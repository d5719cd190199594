#include "package/package_writer.h"

#include "package/record_layout.h"
#include "settings/file_write.h"
#include "web/codepage.h"

namespace tallowin {

namespace {

// Pairs stay pairs; a quote standing alone is doubled, so no value can end its field early.
void AppendQuoted(std::string& out, std::string_view value) {
    out += '"';
    for (std::size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (value[i] != '"')
            continue;
        if (i + 1 < value.size() && value[i + 1] == '"')
            ++i;
        out += '"';
    }
    out += '"';
}

}  // namespace

std::string PackageBytes(std::string_view cleanedBody, int packageLayout) {
    return Utf8ToGbk(PackageHeader(packageLayout) + PackageBodyText(cleanedBody), '?');
}

std::string PackageBodyText(std::string_view cleanedBody) {
    std::string text;
    text.reserve(cleanedBody.size());
    ForEachBodyPart(cleanedBody, [&text](std::string_view part, BodyPart kind) {
        if (kind == BodyPart::Quoted)
            AppendQuoted(text, part);
        else if (kind == BodyPart::Plain && part.find_first_of("\",\r\n") != std::string_view::npos)
            AppendQuoted(text, EscapeQuotedValue(part));
        else
            text += part;
    });
    return text;
}

bool FileSink::Write(std::string_view bytes, std::string* error) {
    if (path_.empty()) {
        if (error)
            *error = "没有指定数据包保存位置";
        return false;
    }
    return WriteFileAtomically(path_, bytes, error);
}

}  // namespace tallowin
