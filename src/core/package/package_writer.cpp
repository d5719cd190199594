#include "package/package_writer.h"

#include <algorithm>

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

bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\r' && c != '\n';
}

std::size_t CountControlCharacters(std::string_view value) {
    return static_cast<std::size_t>(std::count_if(value.begin(), value.end(), IsControlCharacter));
}

std::string PackageBodyText(std::string_view cleanedBody) {
    std::string text;
    text.reserve(cleanedBody.size());
    std::string spaced;
    ForEachBodyPart(cleanedBody, [&text, &spaced](std::string_view part, BodyPart kind) {
        if (kind != BodyPart::Separator && CountControlCharacters(part) > 0) {
            spaced.assign(part);
            std::replace_if(spaced.begin(), spaced.end(), IsControlCharacter, ' ');
            part = spaced;
        }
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
