// What scripts/check-paths must find (lines marked "found") and leave alone (lines marked "fine"). The script checks
// this file first, so a compiler or library that renamed what the check looks for fails it instead of silencing it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

void Probe(const std::string& text, std::string_view view, const char* name, char* buffer, const std::wstring& wide,
           const std::u8string& utf8, const fs::path& path) {
    fs::path fromText(text);                  // found
    fs::path fromView = view;                 // found
    (void)fs::exists(name);                   // found
    (void)fs::exists(buffer);                 // found
    fs::path joined = path / text;            // found
    joined.replace_filename(text);            // found
    std::ifstream in(text);                   // found
    std::ofstream out;                        // fine
    out.open(name);                           // found
    std::FILE* file = std::fopen(name, "rb"); // found
    fs::path fromWide(wide);                  // fine
    fs::path fromUtf8(utf8);                  // fine
    fs::path fromLiteral("options");          // fine
    fs::path copied = path;                   // fine
    std::ifstream byPath(path);               // fine
    (void)fromText, (void)fromView, (void)file, (void)fromWide, (void)fromUtf8, (void)fromLiteral, (void)copied;
}
