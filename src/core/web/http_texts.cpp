/*
 * Splits request addresses into scheme, host, port and path, and turns raw response header blocks
 * into the line lists and cookie texts that the page requests report. Every function is pure and
 * works only on its arguments. SplitPageAddress and PageUrl pair up, so an address can be split,
 * checked and rebuilt with an explicit port.
 */
#include "web/http_texts.h"

#include <charconv>

#include "web/text.h"

namespace tallowin {
namespace {

// The size of the header buffer; FitHeaderBuffer keeps one byte of it for the terminator.
constexpr std::size_t kHeaderBufferBytes = 2048;

// Only the prefix of `text` is lower-cased, so `prefix` must be passed in lower case to match.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ToLowerAscii(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::optional<PageAddress> SplitPageAddress(std::string_view address) {
    PageAddress parts;
    std::string_view rest = address;
    if (StartsWithIgnoreCase(rest, "https://")) {
        parts.secure = true;
        rest.remove_prefix(8);
    } else if (StartsWithIgnoreCase(rest, "http://")) {
        rest.remove_prefix(7);
    }
    // The host ends at the first '/', '?' or '#': "a.com?q=1" gives host "a.com" and, after the
    // slash is put in front below, object "/?q=1".
    const std::size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view hostPart = rest.substr(0, hostEnd);
    parts.object = hostEnd == std::string_view::npos ? "/" : std::string(rest.substr(hostEnd));
    if (parts.object.front() != '/')
        parts.object.insert(0, "/");

    // Only the first colon splits host from port, so "a.com:8080" gives host "a.com" and port
    // 8080.
    const std::size_t colon = hostPart.find(':');
    parts.host = ToLowerAscii(hostPart.substr(0, colon));
    parts.port = parts.secure ? 443 : 80;
    if (colon != std::string_view::npos) {
        const std::string_view digits = hostPart.substr(colon + 1);
        int port = 0;
        // Digits that do not parse, zero or a negative number keep the default port; a parsed port
        // above 65535 rejects the whole address.
        const bool parsed = std::from_chars(digits.data(), digits.data() + digits.size(), port).ec == std::errc();
        if (parsed && port > 65535)
            return std::nullopt;
        if (parsed && port > 0)
            parts.port = port;
    }
    if (parts.host.empty() || parts.host.find_first_of(" \t\r\n@[]\\") != std::string::npos)
        return std::nullopt;
    return parts;
}

std::string PageUrl(const PageAddress& address) {
    return std::string(address.secure ? "https://" : "http://") + address.host + ":" + std::to_string(address.port) +
           address.object;
}

std::vector<std::string> HeaderLines(std::string_view block) {
    std::vector<std::string> lines;
    for (std::string& line : SplitText(block, "\r\n")) {
        std::erase(line, '\r');
        std::erase(line, '\n');
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

// A 2047-byte block still fits with its terminator; 2048 bytes or more give 2048 blanks, never a
// cut copy.
std::string FitHeaderBuffer(const std::string& block) {
    if (block.size() + 1 > kHeaderBufferBytes)
        return std::string(kHeaderBufferBytes, ' ');
    return block;
}

std::string HeaderLinesWithoutStatus(std::string_view block) {
    std::string lines;
    bool first = true;
    for (const std::string& line : SplitText(block, "\r\n")) {
        // Only the first piece can be the status line, and only when it begins with "HTTP/" in
        // that case; a later line beginning with "HTTP/" is kept.
        const bool statusLine = first && line.rfind("HTTP/", 0) == 0;
        first = false;
        if (line.empty() || statusLine)
            continue;
        lines += line;
        lines += "\r\n";
    }
    return lines;
}

void AppendCookiePairs(std::string& out, std::string_view headers, std::string_view gate) {
    // The gate is looked for in the whole block; without it nothing is appended.
    if (headers.find(gate) == std::string_view::npos)
        return;
    for (const std::string& line : SplitText(headers, "\r\n")) {
        if (line.find("Set-Cookie") == std::string::npos)
            continue;
        // Lines whose text between '=' and ';' comes back empty are skipped.
        if (TextBetweenOpenEnded(line, "=", ";").empty())
            continue;
        if (!out.empty())
            out += "; ";
        // "Set-Cookie: a=1; Path=/" contributes "a=1".
        out += Trim(TextBetweenOpenEnded(line, "Set-Cookie:", ";"));
    }
}

std::string SemicolonCookiePairs(std::string_view headers) {
    std::string pairs;
    if (FindText(headers, "Set-Cookie: ", 0, true) == std::string_view::npos)
        return pairs;
    for (const std::string& line : SplitText(headers, "\r\n")) {
        if (FindText(line, "Set-Cookie: ", 0, true) == std::string::npos)
            continue;
        // Drops the first 12 characters, the length of "Set-Cookie: ", so "Set-Cookie: a=1;
        // Path=/" adds "a=1;", and two such lines give "a=1;b=2;".
        const std::string_view rest = std::string_view(line).substr(std::min<std::size_t>(12, line.size()));
        pairs += TextBefore(rest, ";");
        pairs += ';';
    }
    return pairs;
}

}  // namespace tallowin
