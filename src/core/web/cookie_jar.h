#pragma once
// The one cookie store of the process: every page request and the login window share it.

#include <cstdint>
#include <string>
#include <vector>

namespace tallowin {

struct BrowserCookie {
    std::string domain;  // ".taobao.com" for a domain cookie, "item.taobao.com" for a host-only one
    std::string path = "/";
    std::string name;
    std::string value;
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0;  // Unix seconds; 0 for a session cookie
};

// A cookie the login window received; later requests to its domain carry it.
void AddBrowserCookie(const BrowserCookie& cookie);
// name=value pairs joined by "; " that a request to `address` would send; "" when none.
std::string CookiesFor(const std::string& address);
// Stores one cookie for a site ("http://" + host), as a session cookie without attributes.
void SetCookieFor(const std::string& siteAddress, const std::string& name, const std::string& value);
// Forgets every cookie (tests).
void ClearCookieJar();

}  // namespace tallowin
