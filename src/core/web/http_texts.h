#pragma once
// The texts the page requests build and read: address parts, header lines, received-cookie texts.
// Pure functions, shared by http.cpp and xml_http.cpp.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

struct PageAddress {
    bool secure = false;
    std::string host;    // lower case
    int port = 80;       // 443 for https unless the address names one
    std::string object;  // path and query, beginning with "/"
};

// An address with or without "http://", or with "https://". Empty when it has no host or a port that
// cannot be one.
std::optional<PageAddress> SplitPageAddress(std::string_view address);
std::string PageUrl(const PageAddress& address);

// Header lines of a block: split at "\r\n", empty lines dropped, stray CR and LF removed.
std::vector<std::string> HeaderLines(std::string_view block);

// The raw header block as a 2048-byte buffer holds it: 2048 blanks when it does not fit with its terminator.
std::string FitHeaderBuffer(const std::string& block);
// The header lines without the status line, each ending in "\r\n" (what an automation object reports).
std::string HeaderLinesWithoutStatus(std::string_view block);

// When `headers` contains `gate`: for each line holding "Set-Cookie" whose value is followed by ";", appends
// its name=value pair to `out`, with "; " between entries.
void AppendCookiePairs(std::string& out, std::string_view headers, std::string_view gate);
// "name=value;" per "Set-Cookie: " line (letter case ignored), without blanks.
std::string SemicolonCookiePairs(std::string_view headers);

}  // namespace tallowin
