/*
 * Counts the problems a strict importer would meet in package text. These are records with the
 * wrong field count or unbalanced quotes, characters GBK cannot hold, control characters, and
 * picture entries whose .tbi file is missing. RecordChecker walks CSV text byte by byte with a
 * four-state quote machine and keeps per-record counts, which it adds to the shared PackageCheck
 * when each record ends. CheckPackageBody walks the body piece by piece and counts control
 * characters separately, in the body as the workers built it. CheckPackageRecords walks text
 * already in package form in one call.
 */
#include "package/package_check.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "package/package_writer.h"
#include "package/record_layout.h"
#include "platform.h"
#include "web/codepage.h"

namespace tallowin {

// Each entry runs to its '|', and the walk then jumps past the next ';'; the name is the entry's
// text before its first ':'. Example: "p1:1:0:|u1;p2:1:1:|u2;" gives p1 and p2, and text with no
// '|' left is taken whole as one last entry.
std::vector<std::string_view> PictureEntryNames(std::string_view field) {
    std::vector<std::string_view> names;
    std::size_t at = 0;
    while (at < field.size()) {
        // An entry may carry the picture's address between its "|" and its ";" (the listing tool writes them so).
        const std::size_t bar = std::min(field.find('|', at), field.size());
        const std::string_view entry = field.substr(at, bar - at);
        at = bar < field.size() ? std::min(field.find(';', bar), field.size() - 1) + 1 : field.size();
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

namespace {

// One UTF-8 character at `at`, which moves past it; a broken sequence reads as one character GBK cannot hold.
char32_t NextCharacter(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and 11110xxx four; a continuation byte or
    // 0xF8 and above gives 0, a broken lead.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return 0x110000;
    }
    // The mask keeps the lead's payload bits, for example E4 B8 AD: 0x4, then 0x138, then 0x4E2D.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read afresh
            // as the next character.
            ++at;
            return 0x110000;
        }
        c = (c << 6) | (next & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return c;
}

// The picture entries of a record's field whose name.tbi is not in the folder.
int MissingPictures(std::string_view field, const std::string& folder) {
    int missing = 0;
    for (const std::string_view name : PictureEntryNames(field)) {
        // An error from the status query also reads as not a regular file and counts as missing.
        std::error_code status;
        if (!std::filesystem::is_regular_file(FilePath(folder + "/" + std::string(name) + ".tbi"), status))
            ++missing;
    }
    return missing;
}

// Walks the written records the way a strict importer reads them.
class RecordChecker {
public:
    // A negative title column converted to size_t is a value no field index reaches.
    RecordChecker(int packageLayout, const std::string& pictureFolder, PackageCheck& check)
        : columns_(static_cast<std::size_t>(ColumnCount(packageLayout))),
          pictureColumn_(PictureColumn(packageLayout)),
          titleColumn_(static_cast<std::size_t>(FieldColumn(packageLayout, &ItemData::title))),
          pictureFolder_(pictureFolder),
          check_(check) {}

    // state and inRecord are local, so each call must be given whole records; text that stops
    // mid-record is closed as one record with bad quotes.
    void Walk(std::string_view text) {
        enum class State { FieldStart, Plain, Quoted, AfterQuote } state = State::FieldStart;
        std::size_t at = 0;
        bool inRecord = false;
        while (at < text.size()) {
            const char c = text[at];
            if (!inRecord) {
                BeginRecord();
                inRecord = true;
            }
            // Only "\r\n" ends a record; outside quotes a bare '\r' or '\n' falls through to the
            // bad-quote branch.
            const bool lineEnd = c == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
            if (state == State::Quoted) {
                // Inside quotes a doubled quote is one quote character; commas and line breaks are
                // value text.
                if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                    field_ += '"';
                    at += 2;
                } else if (c == '"') {
                    state = State::AfterQuote;
                    ++at;
                } else {
                    TakeCharacter(text, at);
                }
                continue;
            }
            if (c == ',') {
                EndField();
                state = State::FieldStart;
                ++at;
            } else if (lineEnd) {
                EndField();
                EndRecord();
                inRecord = false;
                state = State::FieldStart;
                at += 2;
            } else if (state == State::FieldStart && c == '"') {
                state = State::Quoted;
                ++at;
            } else {
                // A quote inside a plain field or after a closing quote, or a bare line break.
                if (c == '"' || c == '\n' || c == '\r' || state == State::AfterQuote)
                    badQuotes_ = true;
                state = State::Plain;
                TakeCharacter(text, at);
            }
        }
        if (inRecord) {
            // The last record never ended: a quoted field ran to the end of the body.
            badQuotes_ = true;
            EndField();
            EndRecord();
        }
    }

private:
    // Clears the per-record counters; only check_ carries totals across records.
    void BeginRecord() {
        fields_ = 0;
        field_.clear();
        fieldNonGbk_ = false;
        badQuotes_ = false;
        nonGbk_ = 0;
        missingPictures_ = 0;
    }

    void TakeCharacter(std::string_view text, std::size_t& at) {
        const std::size_t start = at;
        const char32_t c = NextCharacter(text, at);
        // Only non-ASCII characters are tested: those beyond U+FFFF, broken sequences (0x110000)
        // and those GbkByteLength gives 0 for count as not GBK.
        if (c >= 0x80 && (c > 0xFFFF || GbkByteLength(c) == 0)) {
            ++nonGbk_;
            fieldNonGbk_ = true;
        }
        // Only the picture field's bytes are kept, so its files can be looked up when the field
        // ends.
        if (fields_ == pictureColumn_)
            field_.append(text.substr(start, at - start));
    }

    void EndField() {
        // Pictures are looked up only when a folder was given.
        if (fields_ == pictureColumn_ && !pictureFolder_.empty() && !field_.empty())
            missingPictures_ += MissingPictures(field_, pictureFolder_);
        // A field counts once however many such characters it holds: under titles for the title
        // column, else under values.
        if (fieldNonGbk_)
            ++(fields_ == titleColumn_ ? check_.nonGbkTitles : check_.nonGbkValues);
        fieldNonGbk_ = false;
        field_.clear();
        ++fields_;
    }

    void EndRecord() {
        ++check_.records;
        // A record with bad quotes is not also counted for its column count.
        if (badQuotes_)
            ++check_.unbalancedQuotes;
        else if (fields_ != columns_)
            ++check_.wrongColumnCount;
        check_.nonGbkCharacters += nonGbk_;
        check_.nonGbkRecords += nonGbk_ > 0 ? 1 : 0;
        check_.missingPictures += missingPictures_;
        check_.recordsWithMissingPictures += missingPictures_ > 0 ? 1 : 0;
    }

    std::size_t columns_;
    std::size_t pictureColumn_;
    std::size_t titleColumn_;
    std::string pictureFolder_;
    PackageCheck& check_;
    std::size_t fields_ = 0;
    std::string field_;  // the picture field's text, as it is read
    bool badQuotes_ = false;
    bool fieldNonGbk_ = false;
    int nonGbk_ = 0;
    int missingPictures_ = 0;
};

}  // namespace

PackageCheck& PackageCheck::operator+=(const PackageCheck& other) {
    records += other.records;
    wrongColumnCount += other.wrongColumnCount;
    unbalancedQuotes += other.unbalancedQuotes;
    nonGbkCharacters += other.nonGbkCharacters;
    nonGbkRecords += other.nonGbkRecords;
    nonGbkTitles += other.nonGbkTitles;
    nonGbkValues += other.nonGbkValues;
    missingPictures += other.missingPictures;
    recordsWithMissingPictures += other.recordsWithMissingPictures;
    controlCharacters += other.controlCharacters;
    controlRecords += other.controlRecords;
    return *this;
}

PackageCheck CheckPackageBody(std::string_view body, int packageLayout, const std::string& pictureFolder) {
    PackageCheck check;
    RecordChecker checker(packageLayout, pictureFolder, check);
    // Each piece goes to one Walk call, which needs it to hold whole records.
    ForEachPackageTextPiece(body, [&checker](std::string_view piece) {
        checker.Walk(piece);
        return true;
    });
    // The writer turns them into spaces, so they are counted in the body as the workers built it.
    int inRecord = 0;
    // Control characters are summed per value, and a record with any is counted at its "\r\n"
    // separator.
    ForEachBodyPart(body, [&check, &inRecord](std::string_view part, BodyPart kind) {
        if (kind == BodyPart::Separator) {
            if (part == "\r\n" && inRecord > 0) {
                ++check.controlRecords;
                inRecord = 0;
            }
            return;
        }
        const auto count = static_cast<int>(CountControlCharacters(part));
        check.controlCharacters += count;
        inRecord += count;
    });
    // A last record without a closing "\r\n" still counts.
    if (inRecord > 0)
        ++check.controlRecords;
    return check;
}

PackageCheck CheckPackageRecords(std::string_view records, int packageLayout, const std::string& pictureFolder) {
    PackageCheck check;
    RecordChecker checker(packageLayout, pictureFolder, check);
    checker.Walk(records);
    return check;
}

std::string PackageCheckSummary(const PackageCheck& check) {
    // A check with no problems gives an empty line, so nothing is logged.
    if (check.AllWell())
        return {};
    std::string line = " 数据包检查（共 " + std::to_string(check.records) + " 条记录）：";
    std::string parts;
    // Parts are joined with "；", and only those with a nonzero count appear.
    const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : "；") + part; };
    if (check.wrongColumnCount > 0)
        add(std::to_string(check.wrongColumnCount) + " 条记录的列数不对");
    if (check.unbalancedQuotes > 0)
        add(std::to_string(check.unbalancedQuotes) + " 条记录的引号不成对");
    if (check.nonGbkCharacters > 0) {
        add(std::to_string(check.nonGbkCharacters) + " 个字符不能用GBK表示（" + std::to_string(check.nonGbkRecords) +
            " 条记录），已写成“?”");
    }
    if (check.controlCharacters > 0) {
        add(std::to_string(check.controlCharacters) + " 个控制字符（" + std::to_string(check.controlRecords) +
            " 条记录）已写成空格");
    }
    if (check.missingPictures > 0) {
        add(std::to_string(check.missingPictures) + " 张图片文件不存在（" +
            std::to_string(check.recordsWithMissingPictures) + " 条记录）");
    }
    return line + parts + "\r\n";
}

}  // namespace tallowin
