#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on

#include <string>

#include "web/cookie_jar.h"

namespace tallowin {
namespace {

std::wstring Wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

}  // namespace

std::string SystemCookieLine(const std::string& address) {
    try {
        const std::wstring url = Wide(address);
        // The login's session cookie is HttpOnly: without the flag the store leaves it out.
        DWORD size = 0;
        if (!InternetGetCookieExW(url.c_str(), nullptr, nullptr, &size, INTERNET_COOKIE_HTTPONLY, nullptr) ||
            size == 0) {
            return {};
        }
        // The size is counted in characters by some versions of the store and in bytes by others: room for both.
        std::wstring line(static_cast<std::size_t>(size) + 1, L'\0');
        DWORD room = size + 1;
        if (!InternetGetCookieExW(url.c_str(), nullptr, line.data(), &room, INTERNET_COOKIE_HTTPONLY, nullptr))
            return {};
        line.resize(wcsnlen(line.c_str(), line.size()));
        return Utf8(line.data(), static_cast<int>(line.size()));
    } catch (...) {
        return {};
    }
}

}  // namespace tallowin

#endif
