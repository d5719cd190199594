#pragma once
// A small INI reader/writer with the semantics of the Windows profile functions: section and key names
// compare without regard to ASCII letter case, a missing key reads as the given default, writing a key
// replaces its value in place, or appends it to the end of its section, or appends a new section.
// The file is GBK text with "\r\n" line ends; values cross this interface as UTF-8.
// Every write rewrites the whole file through a temporary file renamed over it, and says whether it worked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

// The parsed text of an INI file, kept line by line so that writing one key leaves every other line as it was.
class IniDocument {
public:
    IniDocument() = default;
    // `utf8Text` is the file's text already converted to UTF-8; "\r\n", "\n" and "\r" all end a line.
    static IniDocument Parse(std::string_view utf8Text);

    // The value of `key` in `section` ("" when present but empty), or `fallback` when the key is missing.
    std::string Get(std::string_view section, std::string_view key, std::string_view fallback = "") const;
    bool Has(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // UTF-8 text, every line ending in "\r\n".
    std::string Text() const;

private:
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    struct Line {
        std::string text;  // the line as read (or written), without its line end
    };
    std::vector<Line> lines_;
};

// Reads the file at `path` (GBK). A missing or unreadable file reads as an empty document; `readable` tells which.
IniDocument ReadIniFile(const std::string& path, bool* readable = nullptr);

// GetPrivateProfileString: the value, or `fallback` when the file, section or key is missing.
std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback = "");

// WritePrivateProfileString: false (with a reason in `error`, when given) when the file could not be written.
// The folder is not created.
bool WriteIniString(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
                    std::string* error = nullptr);

}  // namespace tallowin
