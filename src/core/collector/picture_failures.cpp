/*
 * Reads and writes the failed-picture list as UTF-8 text. The list starts with a magic line, then
 * tab-separated "folder" and "layout" lines, then one seven-field "picture" line per picture.
 * Fields go through EscapedPictureField on the way out and UnescapePictureField on the way in. The
 * same picture lines, with no header, also serve a journal entry through FailedPicturesText and
 * ParseFailedPictures. PictureFailureReason turns a transfer's outcome and the bytes received into
 * the reason shown in the window.
 */
#include "collector/picture_failures.h"

#include "collector/picture_files.h"
#include "web/curl_transfer.h"
#include "web/text.h"

namespace tallowin {
namespace {

// The first non-empty line of a list must equal this exactly, or ParseFailedPictureList rejects
// the text.
constexpr std::string_view kListMagic = "TALLOWIN-FAILED-PICTURES 1";

// Every kind ParsePictureLine accepts comes from this table, so a kind missing here could be
// written but not read back.
constexpr PictureKind kPictureKinds[] = {PictureKind::Main, PictureKind::Sale, PictureKind::Description,
                                         PictureKind::MobileDescription};

// The kind's key in a list line.
std::string_view PictureKindKey(PictureKind kind) {
    switch (kind) {
        case PictureKind::Main:
            return "main";
        case PictureKind::Sale:
            return "sale";
        case PictureKind::Description:
            return "desc";
        case PictureKind::MobileDescription:
            return "mobile";
    }
    // Reached only by a value outside the enum, which is written as a main picture.
    return "main";
}

// Fields are separated by tabs; a tab, line break or backslash inside one is written as an escape.
std::string EscapedPictureField(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses EscapedPictureField. It returns false on a lone trailing backslash or on any escape
// other than \\, \t, \n or \r, so "a\x" fails while "a\\tb" gives a, a backslash, then "tb".
bool UnescapePictureField(std::string_view value, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i >= value.size())
            return false;
        switch (value[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

// Splits on every tab, keeping empty fields: "a\t\tb" gives three fields, and a trailing tab gives
// an empty last one.
std::vector<std::string_view> PictureFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= line.size(); ++at) {
        if (at == line.size() || line[at] == '\t') {
            fields.push_back(line.substr(start, at - start));
            start = at + 1;
        }
    }
    return fields;
}

// Drops a trailing carriage return from each line and skips empty lines, so blank lines and CRLF
// endings read the same as plain LF text.
std::vector<std::string_view> PictureListLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Seven fields in the order ParsePictureLine expects them.
std::string PictureLine(const FailedPicture& picture) {
    return "picture\t" + std::string(PictureKindKey(picture.kind)) + "\t" + EscapedPictureField(picture.itemNumber) +
           "\t" + EscapedPictureField(picture.title) + "\t" + EscapedPictureField(picture.address) + "\t" +
           EscapedPictureField(picture.file) + "\t" + EscapedPictureField(picture.reason) + "\n";
}

// The line is accepted only if it has exactly seven fields, a known kind key, clean escapes in all
// five text fields and an address that is non-empty after unescaping.
bool ParsePictureLine(const std::vector<std::string_view>& fields, FailedPicture& picture) {
    if (fields.size() != 7 || fields[0] != "picture")
        return false;
    bool known = false;
    for (const PictureKind kind : kPictureKinds) {
        if (fields[1] == PictureKindKey(kind)) {
            picture.kind = kind;
            known = true;
        }
    }
    return known && UnescapePictureField(fields[2], picture.itemNumber) &&
           UnescapePictureField(fields[3], picture.title) && UnescapePictureField(fields[4], picture.address) &&
           UnescapePictureField(fields[5], picture.file) && UnescapePictureField(fields[6], picture.reason) &&
           !picture.address.empty();
}

}  // namespace

std::string_view PictureKindText(PictureKind kind) {
    switch (kind) {
        case PictureKind::Main:
            return "主图";
        case PictureKind::Sale:
            return "销售属性图";
        case PictureKind::Description:
            return "描述图片";
        case PictureKind::MobileDescription:
            return "手机描述图片";
    }
    return "主图";
}

// Checks run in order: the transfer's last status, then an HTTP status of 400 or above, then the
// bytes. A completed transfer that answered 404 with an empty body therefore reports the server's
// 404 rather than "no picture received". The final "404 page" reason covers what PictureFailed
// still counts as failed once the other cases are ruled out.
std::string PictureFailureReason(std::string_view bytes, std::size_t maxBytes, const TransferTally* transfer) {
    if (transfer != nullptr) {
        switch (transfer->lastStatus) {
            case TransferStatus::TimedOut:
                return "请求超时";
            case TransferStatus::TooLarge:
                return "图片超过大小限制";
            case TransferStatus::Failed:
                return "连接失败，没有收到回答";
            case TransferStatus::Cancelled:
                return "下载被中止";
            case TransferStatus::Ok:
                break;
        }
        if (transfer->lastHttpStatus >= 400)
            return "服务器回答 " + std::to_string(transfer->lastHttpStatus);
    }
    if (bytes.empty())
        return "没有收到图片";
    if (bytes == kBlankGif)
        return "收到的是1x1空白图片";
    if (bytes.size() > maxBytes)
        return "图片超过大小限制";
    return "收到的是“404”页面";
}

std::string FailedPicturesPathFor(const std::string& csvPath) {
    return csvPath + ".failed-pictures";
}

std::string FailedPictureListText(const FailedPictureList& list) {
    std::string text = std::string(kListMagic) + "\n";
    text += "folder\t" + EscapedPictureField(list.pictureFolder) + "\n";
    // Any layout other than 4 is written as 5, the only two values the parser accepts.
    text += "layout\t" + std::to_string(list.packageLayout == 4 ? 4 : 5) + "\n";
    return text + FailedPicturesText(list.pictures);
}

// The list is reset first, so on failure it holds only what was read before the bad line. A
// "folder" line whose value will not unescape falls through to the picture branch and fails there.
// If a folder or layout line repeats, the last one wins.
bool ParseFailedPictureList(std::string_view text, FailedPictureList& list, std::string* error) {
    list = FailedPictureList{};
    const auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const std::vector<std::string_view> lines = PictureListLines(text);
    if (lines.empty() || lines.front() != kListMagic)
        return fail("不是失败图片列表");
    bool folder = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = PictureFields(lines[i]);
        if (fields.size() == 2 && fields[0] == "folder" && UnescapePictureField(fields[1], list.pictureFolder)) {
            folder = true;
        } else if (fields.size() == 2 && fields[0] == "layout" && (fields[1] == "4" || fields[1] == "5")) {
            list.packageLayout = fields[1] == "4" ? 4 : 5;
        } else {
            FailedPicture picture;
            if (!ParsePictureLine(fields, picture))
                return fail("失败图片列表第 " + std::to_string(i + 1) + " 行已损坏");
            list.pictures.push_back(std::move(picture));
        }
    }
    if (!folder)
        return fail("失败图片列表没有写明图片文件夹");
    return true;
}

std::string FailedPicturesText(const std::vector<FailedPicture>& pictures) {
    std::string text;
    for (const FailedPicture& picture : pictures)
        text += PictureLine(picture);
    return text;
}

// Picture lines only, with no header. Empty text gives an empty list and true; one bad line clears
// nothing already read but returns false.
bool ParseFailedPictures(std::string_view text, std::vector<FailedPicture>& pictures) {
    pictures.clear();
    for (const std::string_view line : PictureListLines(text)) {
        FailedPicture picture;
        if (!ParsePictureLine(PictureFields(line), picture))
            return false;
        pictures.push_back(std::move(picture));
    }
    return true;
}

}  // namespace tallowin
