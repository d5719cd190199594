/*
 * Turns the configuration service's answer into item-data channels and checks whether a newer
 * version has been published. ConfigFetch builds the request from MakerServiceBase and the
 * percent-encoded client token, fetches it with HttpVisit, and passes a non-blank body to
 * DecodeChannelAnswer. DecodeChannelAnswer splits the body at commas and sends each part through
 * DecodePart, which trims it, turns its hex into bytes, splits it at a single dot and checks the
 * character count of both halves. Every rejected part adds one problem line. ConfigFailureReasons
 * and ConfigFailureLine merge those lines into one message for the user.
 */
#include "settings/channel_list.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform.h"

namespace tallowin {

namespace {

// The value 0 to 15 of a hex digit in either letter case, or -1, which HexBytes treats as a
// failure.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Each pair of digits becomes one byte, high digit first: "4a" gives 0x4A. Empty or odd-length
// text gives nothing, so a blank part fails here.
std::optional<std::string> HexBytes(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Characters of valid UTF-8 text without control characters; nothing when the text is not such text.
std::optional<std::size_t> CharacterCount(std::string_view text) {
    std::size_t count = 0;
    // `count` advances once per character, not per byte: the lead byte 0xE4 followed by two
    // continuation bytes counts as one.
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // Length from the lead byte: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three, 11110xxx
        // four. A stray continuation byte or a byte from 0xF8 up gives 0 and rejects the text.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // Control characters are checked only among single-byte characters: below 0x20, and 0x7F.
        if (length == 0 || i + length > text.size() || (length == 1 && (lead < 0x20 || lead == 0x7F)))
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80)
                return std::nullopt;
        }
        i += length;
    }
    return count;
}

std::string_view TrimSpace(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Why a part is not a channel, or nothing when it is one. The reason never quotes the part: it holds the secret.
std::optional<std::string> DecodePart(std::string_view part, ItemDataChannel& channel) {
    // Trimming comes before hex decoding, so blanks around a part are accepted, but a blank
    // between digits makes HexDigit fail.
    const std::optional<std::string> text = HexBytes(TrimSpace(part));
    if (!text)
        return "不是成对的十六进制数字";
    const std::size_t dot = text->find('.');
    // Exactly one dot in the decoded bytes: a second dot anywhere, even inside the secret, rejects
    // the part.
    if (dot == std::string::npos || text->find('.', dot + 1) != std::string::npos)
        return "不是由一个“.”分开的两段";
    const std::string_view key = std::string_view(*text).substr(0, dot);
    const std::string_view secret = std::string_view(*text).substr(dot + 1);
    // Counts are in characters, not bytes: eight three-byte characters (24 bytes) pass. A nullopt
    // count compares unequal, so invalid text is rejected here too.
    if (CharacterCount(key) != 8u)
        return "key 不是8个字符";
    if (CharacterCount(secret) != 32u)
        return "secret 不是32个字符";
    // `channel` is written only on success, so a rejected part leaves the caller's value
    // untouched.
    channel = {std::string(key), std::string(secret)};
    return std::nullopt;
}

// The first characters of `text` read as a number, as a basic Val() does: blanks, a sign, digits, a fraction.
double LeadingNumber(std::string_view text) {
    // Reading stops at the first byte that does not fit: "3.61abc" gives 3.61 and "abc" gives 0.
    // Only spaces are skipped, not tabs.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    double sign = 1;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        sign = text[i++] == '-' ? -1 : 1;
    double value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = value * 10 + (text[i++] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
            value += (text[i] - '0') * scale;
    }
    return sign * value;
}

// Characters `from` to `to` (1-based, inclusive) of UTF-8 text.
std::string_view Characters(std::string_view text, std::size_t from, std::size_t to) {
    // `begin` starts past the end, so a `from` beyond the character count gives an empty view.
    // Continuation bytes are skipped, so `index` counts characters. For "AB12345" with 4 to 6,
    // `begin` is 3, and index 7 at byte 6 returns "234".
    std::size_t begin = text.size();
    std::size_t index = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80)
            continue;
        ++index;
        if (index == from)
            begin = i;
        if (index == to + 1)
            return text.substr(begin, i - begin);
    }
    return begin < text.size() ? text.substr(begin) : std::string_view{};
}

// Letters, digits and "-_.~" are kept. Every other byte, including each byte of a multi-byte
// character, becomes %XX in upper-case hex: a space gives "%20".
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            encoded.push_back(c);
        } else {
            encoded += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return encoded;
}

}  // namespace

ChannelAnswer DecodeChannelAnswer(std::string_view answer) {
    ChannelAnswer result;
    std::size_t number = 0;
    std::size_t start = 0;
    // The `<=` runs the loop once more after a trailing comma. "a,b," gives three parts, and the
    // empty third one becomes a problem line. The loop ends when `start` reaches size + 1.
    while (start <= answer.size()) {
        std::size_t comma = answer.find(',', start);
        if (comma == std::string_view::npos)
            comma = answer.size();
        // Parts are numbered from 1, skipped ones included, so a problem line names the part's
        // place in the answer.
        ++number;
        ItemDataChannel channel;
        if (const auto problem = DecodePart(answer.substr(start, comma - start), channel)) {
            result.problems.push_back("频道信息第" + std::to_string(number) + "段已跳过：" + *problem);
        } else {
            result.channels.push_back(std::move(channel));
        }
        start = comma + 1;
    }
    // Only the number of decoded channels matters, however many parts were skipped.
    result.ok = result.channels.size() >= 2;
    return result;
}

ChannelAnswer ConfigFetch(const Endpoints& endpoints, const std::string& clientToken, CancelHook cancel) {
    // Without a base address no request is made.
    if (endpoints.MakerServiceBase.empty()) {
        ChannelAnswer failed;
        failed.problems.push_back("endpoints.ini 没有设置 MakerServiceBase");
        return failed;
    }
    HttpVisitOptions options;
    options.cancel = std::move(cancel);
    // The token is appended straight after the base address, so the base must already end in "/".
    const std::string body =
        HttpVisit(endpoints.MakerServiceBase + "353logo.php?un=" + PercentEncoded(clientToken), options);
    // A body of white space only counts as no answer, the same as an empty one.
    if (TrimSpace(body).empty()) {
        ChannelAnswer failed;
        failed.problems.push_back("配置服务没有回答");
        return failed;
    }
    ChannelAnswer answer = DecodeChannelAnswer(body);
    if (!answer.ok)
        answer.problems.push_back("可用的频道少于两个");
    return answer;
}

bool NewerVersionPublished(std::string_view statusText, std::string_view firstKey) {
    // With "版本号：V3.61", `local` becomes "3.61" and then "361". Without a "V", the whole text is
    // read.
    const std::size_t lastV = statusText.rfind('V');
    std::string local(lastV == std::string_view::npos ? statusText : statusText.substr(lastV + 1));
    std::erase(local, '.');
    const double published = LeadingNumber(Characters(firstKey, 4, 6));
    // Characters 4 to 6 of the key reading "362" give 361 - 362 = -1, so the result is true. Equal
    // or older gives false, and unreadable key digits read as 0.
    return LeadingNumber(local) - published < -0.0000001;
}

std::vector<std::string> ConfigFailureReasons(const std::string& runDirectory, const ChannelAnswer& answer) {
    std::vector<std::string> reasons;
    const std::string endpointsFile = EndpointsFilePath(runDirectory);
    std::error_code ignored;
    // The error_code overload makes a failed check count as "missing" instead of throwing.
    if (!std::filesystem::exists(FilePath(endpointsFile), ignored))
        reasons.push_back("没有找到 " + endpointsFile);
    reasons.insert(reasons.end(), answer.problems.begin(), answer.problems.end());
    return reasons;
}

std::string ConfigFailureLine(const std::vector<std::string>& reasons) {
    // The first reason follows a space; later ones are joined with a full-width semicolon.
    std::string line(kConfigFailureMessage);
    for (std::size_t i = 0; i < reasons.size(); ++i)
        line += (i == 0 ? " " : "；") + reasons[i];
    return line;
}

}  // namespace tallowin
