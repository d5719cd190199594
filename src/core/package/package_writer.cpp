#include "package/package_writer.h"

#include <algorithm>

#include "file_write.h"
#include "package/record_layout.h"
#include "web/codepage.h"
#include "web/csv_cell.h"
#include "web/text.h"

namespace tallowin {

std::string PackageBytes(std::string_view cleanedBody, int packageLayout) {
    std::string bytes;
    ForEachPackageBytesPiece(cleanedBody, packageLayout, [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
    });
    return bytes;
}

std::string PackageBodyText(std::string_view cleanedBody) {
    std::string text;
    text.reserve(cleanedBody.size());
    ForEachPackageTextPiece(cleanedBody, [&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

void AppendRecordToBody(std::string& body, std::string_view record) {
    const std::size_t needed = body.size() + record.size();
    if (body.capacity() < needed) {
        // reserve() on a string doubles at least; a fresh string takes the room it is given.
        std::string grown;
        grown.reserve(needed / 4 * 5 + 64);
        grown.append(body);
        body.swap(grown);
    }
    body += record;
}

bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\r' && c != '\n';
}

std::size_t CountControlCharacters(std::string_view value) {
    return static_cast<std::size_t>(std::count_if(value.begin(), value.end(), IsControlCharacter));
}

bool ForEachPackageTextPiece(std::string_view cleanedBody, const PieceWriter& write) {
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    // Room for the first piece, which may be one large record: a text grown by doubling holds twice its size.
    std::size_t first = cleanedBody.size();
    if (first > kPieceBytes) {
        const std::size_t end = cleanedBody.find("\r\n", kPieceBytes);
        first = end == std::string_view::npos ? first : end + 2;
    }
    std::string text;
    text.reserve(first + first / 16);
    std::string spaced;
    std::string value;
    bool going = true;
    ForEachBodyPart(cleanedBody, [&](std::string_view part, BodyPart kind) {
        if (!going)
            return;
        if (kind != BodyPart::Separator && CountControlCharacters(part) > 0) {
            spaced.assign(part);
            std::replace_if(spaced.begin(), spaced.end(), IsControlCharacter, ' ');
            part = spaced;
        }
        // A quoted value's pairs stay pairs and a quote standing alone is doubled, so no value can end its field
        // early.
        if (kind == BodyPart::Quoted) {
            value.clear();
            AppendCsvUnquoted(value, part);
            AppendCsvCell(text, value, true);
        } else if (kind == BodyPart::Plain && CsvNeedsQuotes(part)) {
            AppendCsvCell(text, ReplaceAll(part, kQuoteMark, "\""), true);
        } else {
            text += part;
        }
        // A piece ends with a record, so that no character and no record is split between two.
        if (kind == BodyPart::Separator && part == "\r\n" && text.size() >= kPieceBytes) {
            going = write(text);
            text.clear();
        }
    });
    if (going && !text.empty())
        going = write(text);
    return going;
}

bool WriteAsGbk(std::string_view text, const PieceWriter& write) {
    // The converter goes through UTF-16: a slice at a time, a large record is not held three times over.
    constexpr std::size_t kSliceBytes = std::size_t{256} << 10;
    while (!text.empty()) {
        std::size_t cut = std::min(text.size(), kSliceBytes);
        while (cut < text.size() && static_cast<unsigned char>(text[cut]) >= 0x80)
            ++cut;
        if (!write(Utf8ToGbk(text.substr(0, cut), '?')))
            return false;
        text.remove_prefix(cut);
    }
    return true;
}

bool ForEachPackageBytesPiece(std::string_view cleanedBody, int packageLayout, const PieceWriter& write) {
    if (!write(Utf8ToGbk(PackageHeader(packageLayout), '?')))
        return false;
    return ForEachPackageTextPiece(cleanedBody, [&write](std::string_view piece) { return WriteAsGbk(piece, write); });
}

bool FileSink::Write(std::string_view bytes, std::string* error) {
    if (path_.empty()) {
        if (error)
            *error = "没有指定数据包保存位置";
        return false;
    }
    return WriteFileAtomically(path_, bytes, error);
}

bool FileSink::WritePieces(const std::function<bool(const PieceWriter& write)>& produce, std::string* error) {
    if (path_.empty()) {
        if (error)
            *error = "没有指定数据包保存位置";
        return false;
    }
    return WriteFileAtomicallyFrom(path_, produce, error);
}

}  // namespace tallowin
