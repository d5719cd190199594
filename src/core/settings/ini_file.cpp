/*
 * Keeps an INI file as its list of raw lines, so that setting one key leaves every other line as
 * it was. Parse splits the text into lines. Find and Set both walk those lines, using SectionName
 * to track whether they are inside the first section of the wanted name and KeyOf to match keys.
 * Get and Has are built on Find, and Text joins the lines again with "\r\n". ReadIniFile and
 * WriteIniString convert between the file's GBK bytes and UTF-8, and the write goes through
 * WriteFileAtomically.
 */
#include "settings/ini_file.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "file_write.h"
#include "platform.h"
#include "web/codepage.h"

namespace tallowin {

namespace {

// Only spaces and tabs are trimmed; line ends are already removed by Parse.
std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only ASCII letters are folded; every other byte, including the bytes of non-ASCII names, must
// match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The name of a section heading line, or nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
    // "[ endpoints ]" gives "endpoints". Without a "]", the rest of the line is the name, so
    // "[limits" still opens a section.
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    const std::size_t close = line.find(']');
    return TrimBlanks(close == std::string_view::npos ? line : line.substr(0, close));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> KeyOf(std::string_view line) {
    const std::string_view trimmed = TrimBlanks(line);
    // Comment lines (";"), headings and lines without "=" are not keys. Only the first "=" splits:
    // "a=b=c" gives key "a" and value "b=c".
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[')
        return std::nullopt;
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view value = TrimBlanks(trimmed.substr(equals + 1));
    // Like the profile functions, a value wrapped in matching quotes is read without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return KeyLine{TrimBlanks(trimmed.substr(0, equals)), value};
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view utf8Text) {
    IniDocument document;
    std::size_t start = 0;
    while (start < utf8Text.size()) {
        std::size_t end = utf8Text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = utf8Text.size();
        document.lines_.push_back({std::string(utf8Text.substr(start, end - start))});
        // A "\r\n" pair counts as one line end. A bare "\r" or "\n" ends a line by itself, so
        // "a\n\rb" gives "a", "" and "b". A final line end adds no empty line.
        if (end < utf8Text.size() && utf8Text[end] == '\r' && end + 1 < utf8Text.size() && utf8Text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    return document;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (const Line& line : lines_) {
        if (const auto name = SectionName(line.text)) {
            // The first section of that name is the one read and written.
            if (inSection)
                break;
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto entry = KeyOf(line.text); entry && SameName(entry->key, key))
            return std::string(entry->value);
    }
    return std::nullopt;
}

std::string IniDocument::Get(std::string_view section, std::string_view key, std::string_view fallback) const {
    return Find(section, key).value_or(std::string(fallback));
}

bool IniDocument::Has(std::string_view section, std::string_view key) const {
    return Find(section, key).has_value();
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string newLine = std::string(key) + "=" + std::string(value);
    std::optional<std::size_t> sectionLine;
    // `lastContent` is the last non-blank line of the section, starting at its heading. A new key
    // goes right after it, before blank lines that separate the next section: with the heading at
    // 3, keys at 4 and 5, a blank at 6 and the next heading at 7, the key is inserted at 6.
    std::size_t lastContent = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = SectionName(lines_[i].text)) {
            if (sectionLine)
                break;
            if (SameName(*name, section))
                sectionLine = lastContent = i;
            continue;
        }
        if (!sectionLine)
            continue;
        if (const auto entry = KeyOf(lines_[i].text); entry && SameName(entry->key, key)) {
            lines_[i].text = newLine;
            return;
        }
        if (!TrimBlanks(lines_[i].text).empty())
            lastContent = i;
    }
    if (sectionLine) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), Line{newLine});
        return;
    }
    // A missing section is appended at the end of the file with the key as its only line.
    lines_.push_back({"[" + std::string(section) + "]"});
    lines_.push_back({newLine});
}

std::string IniDocument::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        // Every line gets "\r\n", the last one too, so a file without a final line end gains one.
        text += "\r\n";
    }
    return text;
}

IniDocument ReadIniFile(const std::string& path, bool* readable) {
    std::string bytes;
    const bool read = ReadWholeFile(path, bytes);
    if (readable)
        *readable = read;
    // `readable` lets a caller tell a missing or unreadable file from an empty one, since both
    // give an empty document.
    return read ? IniDocument::Parse(GbkToUtf8(bytes)) : IniDocument{};
}

std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback) {
    return ReadIniFile(path).Get(section, key, fallback);
}

bool WriteIniString(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
                    std::string* error) {
    std::string bytes;
    IniDocument document;
    // A missing file starts as an empty document, and the write then creates it in the existing
    // folder.
    if (ReadWholeFile(path, bytes)) {
        document = IniDocument::Parse(GbkToUtf8(bytes));
    } else if (std::error_code status; std::filesystem::exists(FilePath(path), status)) {
        // Rewriting a file we cannot read would lose every other key in it.
        if (error)
            *error = "无法读取文件 " + path;
        return false;
    }
    document.Set(section, key, value);
    // The text is converted back to GBK, so values that GBK cannot encode depend on Utf8ToGbk.
    return WriteFileAtomically(path, Utf8ToGbk(document.Text()), error);
}

}  // namespace tallowin
