/*
 * Turns item titles into folder names that both the file system and the GBK-encoded package can
 * hold, and builds folder paths and local references in Windows or POSIX form. PictureFailed
 * decides whether downloaded bytes count as a picture. NextPictureStamp hands out increasing
 * stamps from one counter shared across threads.
 */
#include "collector/picture_files.h"

#include <array>
#include <atomic>
#include <charconv>
#include <filesystem>

#include "platform.h"
#include "web/codepage.h"
#include "web/text.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;

// Control bytes, DEL and path, wildcard and quoting characters are dropped from single-byte
// characters of a title.
bool Removed(unsigned char c) {
    static constexpr std::string_view kRemoved = "/\\.% :\t*?\"><|";
    return c < 0x20 || c == 0x7f || kRemoved.find(static_cast<char>(c)) != std::string_view::npos;
}

// Compares in upper case, so "con" and "Lpt1" count as reserved, as do "COM" or "LPT" followed by
// one digit or by ¹, ² or ³.
bool Reserved(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
    const std::string upper = ToUpperAscii(name);
    for (const std::string_view device : kDevices) {
        if (upper == device)
            return true;
    }
    if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT")))
        return false;
    const std::string_view digit = std::string_view(upper).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "¹" || digit == "²" || digit == "³";
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Steps back over continuation bytes, so a sequence that crosses the limit is dropped whole.
    // With limit 4 and a three-byte character at bytes 2 to 4, the text is cut to 2 bytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// The last stamp handed out, shared by every thread.
std::atomic<long long> lastStamp{0};

}  // namespace

// The length is given explicitly because the bytes contain zeros.
const std::string_view kBlankGif(
    "GIF89a\x01\x00\x01\x00\x91\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00"
    "\x02\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x54\x01\x00\x3b",
    49);

std::string ItemFolderName(std::string_view title) {
    std::string name;
    for (std::size_t i = 0; i < title.size();) {
        const auto lead = static_cast<unsigned char>(title[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::string_view character = title.substr(i, length);
        i += length;
        // The package is GBK: a character it cannot hold would name a folder the package cannot refer to.
        if (length == 1 ? !Removed(lead) : FitsGbk(character))
            name += character;
    }
    name = CutUtf8(std::move(name), kMaxFolderNameBytes);
    // A reserved device name gets "_" appended, so "con" becomes "con_".
    if (Reserved(name))
        name += '_';
    return name;
}

std::string ItemFolderPath(std::string_view pictureFolder, std::string_view folderName, PathStyle style) {
    if (style == PathStyle::Windows)
        return std::string(pictureFolder) + "\\" + std::string(folderName);
    std::string folder(pictureFolder);
    if (folderName.empty())
        return folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + std::string(folderName);
}

std::string LocalReference(std::string_view itemFolder, std::string_view fileName, bool fileAddress, PathStyle style) {
    if (style == PathStyle::Windows)
        return (fileAddress ? "file:///" : "") + std::string(itemFolder) + "\\" + std::string(fileName);
    std::string path = std::string(itemFolder) + "/" + std::string(fileName);
    // A relative POSIX path is made absolute against the current folder; if that fails, it is kept
    // as it was.
    if (path.empty() || path.front() != '/') {
        std::error_code error;
        const fs::path absolute = fs::absolute(FilePath(path), error);
        if (!error && !absolute.empty())
            path = PathText(absolute);
    }
    if (!fileAddress)
        return path;
    // In an address these would end the path or start an escape; the folder's own name may hold them.
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        // "%" is encoded as well, so existing percent signs in the path are not later read as
        // escapes.
        if (c == '%')
            encoded += "%25";
        else if (c == '#')
            encoded += "%23";
        else if (c == '?')
            encoded += "%3F";
        else
            encoded += c;
    }
    return "file://" + encoded;
}

bool PictureFailed(std::string_view bytes, std::size_t maxBytes) {
    if (bytes.empty() || bytes == kBlankGif || bytes.size() > maxBytes)
        return true;
    // Looks for "404" only before the first zero byte, so binary picture data, which usually holds
    // a zero early, is not taken for an error page.
    return bytes.substr(0, bytes.find('\0')).find("404") != std::string_view::npos;
}

std::string NextPictureStamp() {
    const std::string now = UnixTimeText();
    long long stamp = 0;
    std::from_chars(now.data(), now.data() + now.size(), stamp);
    long long last = lastStamp.load();
    long long next = 0;
    // The stamp is the current time, or last + 1 when the clock has not moved past it; a clock
    // text at 1000 with last 1000 gives 1001. A failed exchange reloads `last` and the loop tries
    // again.
    do {
        next = stamp > last ? stamp : last + 1;
    } while (!lastStamp.compare_exchange_weak(last, next));
    return std::to_string(next);
}

void EnsureFolder(const std::string& path) {
    std::error_code error;
    const fs::path folder = FilePath(path);
    // Creates only the last folder of the path, and any error is ignored.
    if (!folder.empty() && !fs::exists(folder, error))
        fs::create_directory(folder, error);
}

}  // namespace tallowin
