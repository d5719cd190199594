#include "package/clean_body.h"

#include "package/record_layout.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

// Every match replaced by `replacement` taken literally (a "$" typed into the replacement box stays a "$").
std::string ReplaceMatches(const PerlRegex& pattern, const std::string& text, const std::string& replacement) {
    std::string result;
    std::size_t copied = 0;
    for (const RegexMatch& match : pattern.SearchAll(text)) {
        if (match.offset < copied)
            continue;
        result.append(text, copied, match.offset - copied);
        result += replacement;
        copied = match.offset + match.text.size();
    }
    result.append(text, copied, std::string::npos);
    return result;
}

// The replacement applied to every value of the body on its own, so that no match reaches across a field end
// or a record end, whatever the values hold.
std::string ReplaceInEachValue(const std::string& body, const PerlRegex& pattern, const std::string& replacement) {
    std::string result;
    result.reserve(body.size());
    ForEachBodyPart(body, [&](std::string_view part, BodyPart kind) {
        if (kind == BodyPart::Separator) {
            result += part;
            return;
        }
        const std::string cleaned = ReplaceMatches(pattern, std::string(part), replacement);
        if (kind == BodyPart::Quoted) {
            // A mark the removal joined together is text, a quote of the value.
            result += kQuoteMark;
            result += ReplaceAll(cleaned, kQuoteMark, "\"\"");
            result += kQuoteMark;
        } else if (cleaned.find_first_of("\",\r\n") != std::string::npos ||
                   cleaned.find(kQuoteMark) != std::string::npos) {
            result += kQuoteMark;
            result += EscapeQuotedValue(cleaned);
            result += kQuoteMark;
        } else {
            result += cleaned;
        }
    });
    return result;
}

}  // namespace

std::string CleanPackageBody(std::string body, CleanVariant variant, const OptionSnapshot& options,
                             const std::function<void(const std::string&)>& log) {
    std::string result = std::move(body);
    const bool endOfRun = variant == CleanVariant::EndOfRun;
    if (endOfRun && options.qccx && FindText(result, "TABLE", 0, true) != std::string::npos) {
        log("  根据设置，正在进行去除促销表格处理……\r\n");
        const PerlRegex tables(R"(<TABLE[\s>][\s\S]*?</TABLE>)");
        result = ReplaceInEachValue(result, tables, "");
        log("  促销表格处理完毕\r\n");
    }
    if (options.qcl != 1 && FindText(result, "href", 0, endOfRun) != std::string::npos) {
        log("  根据设置，正在进行描述超链接处理……\r\n");
        if (options.qcl == 2) {
            const PerlRegex links(R"(<a(.+?)>|</a>)");
            result = ReplaceInEachValue(result, links, "");
        } else {
            // Quotes in the body are doubled; so are those of the typed address.
            const PerlRegex targets(R"re(href=""([\s\S]*?)"")re");
            result = ReplaceInEachValue(result, targets, "href=\"\"" + EscapeQuotedValue(options.qcllr) + "\"\"");
        }
        log("  描述超链接处理完毕\r\n");
    }
    return result;
}

}  // namespace tallowin
