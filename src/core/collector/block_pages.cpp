/*
 * Recognises block pages in answers and stops an item's requests once one is met. Marker texts are
 * parsed from an INI-style text: the run directory's blockers.ini, or the built-in defaults when
 * that file is missing or unreadable. Each marker is kept in UTF-8 and, where it differs, in GBK.
 * BlockMarkers looks for them either in a whole answer or only in a page's frame parts. BlockWatch
 * sits in front of another PageRequests and checks each Visit and VisitThreaded answer. ExpectPage
 * must be set before a request to choose between the frame check and the whole-answer check.
 */
#include "collector/block_pages.h"

#include <filesystem>

#include "file_write.h"
#include "platform.h"
#include "web/codepage.h"
#include "web/text.h"

namespace tallowin {

// Written to disk in GBK when the file is missing, and parsed directly whenever the file cannot be
// used; its ";" lines are skipped by ParseBlockMarkers.
const char* const kDefaultBlockersText =
    "; 拦截页标记。宝贝页的标题、标签、脚本或表单里，或者本应是数据（动态数据、手机详情、描述）却是网页的回答里，\r\n"
    "; 出现下面任何一段文字，就当作拦截页：该宝贝不记录、不算失败，放回队列，运行暂停；登录后点“继续”，先采集它。\r\n"
    "; 卖家写的文字（宝贝页标签之间的文字、描述）不算。登录后再次遇到拦截页的宝贝记为失败（拦截页），不再暂停。\r\n"
    "; 每行一个标记：名称=文字。文字按原样查找（不是正则表达式），区分大小写。可以自行添加。\r\n"
    "; [login] 登录页，[verification] 验证页（滑块），[denied] 拒绝访问页。\r\n"
    "[login]\r\n"
    "loginForm=id=\"login-form\"\r\n"
    "[verification]\r\n"
    "punishPath=/_____tmd_____/punish\r\n"
    "x5sec=x5secdata\r\n"
    "slider=nc_1_n1z\r\n"
    "sliderText=请按住滑块，拖动到最右边\r\n"
    "[denied]\r\n"
    "accessDenied=<title>Access Denied</title>\r\n"
    "deniedText=访问被拒绝\r\n"
    "limitedText=亲，访问受限了\r\n";

// A value outside the three enumerators, such as one cast from an integer, gets the general word
// instead of falling off the switch.
std::string_view BlockKindText(BlockKind kind) {
    switch (kind) {
        case BlockKind::Login:
            return "登录页";
        case BlockKind::Verification:
            return "验证页";
        case BlockKind::Denied:
            return "拒绝访问页";
    }
    return "拦截页";
}

// Markers are tried in file order and each is checked in both encodings, so when several would
// match, the one listed first is reported. An empty body matches none.
const BlockMarker* BlockMarkers::Match(std::string_view body) const {
    if (body.empty())
        return nullptr;
    for (const BlockMarker& marker : markers) {
        if (body.find(marker.text) != std::string_view::npos ||
            (!marker.gbkText.empty() && body.find(marker.gbkText) != std::string_view::npos)) {
            return &marker;
        }
    }
    return nullptr;
}

namespace {

// Only A to Z are folded; every other byte passes unchanged, including the bytes of multibyte
// characters.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text side is folded, so `prefix` must already be lower case. The `min` keeps the
// subtraction from wrapping when `at` lies past the end: with a size of 5 and `at` of 7 the room
// is 0, not a huge number.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - std::min(at, text.size()) < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[at + i]) != prefix[i])
            return false;
    }
    return true;
}

// Where "</name" next begins at or after `from`, letter case ignored; npos when nowhere.
std::size_t FindClosingTag(std::string_view text, std::size_t from, std::string_view name) {
    // Only the name's letters are compared after "</", not what follows them.
    for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        if (StartsWithNoCase(text, at + 2, name))
            return at;
    }
    return std::string_view::npos;
}

// An answer that begins (after blanks and a byte-order mark) with markup other than an XML declaration.
bool IsHtml(std::string_view answer) {
    // A byte-order mark and then blanks are skipped. An answer that is empty or all blanks is not
    // HTML, and neither is an XML document, so XML data never goes through the marker search.
    std::size_t at = answer.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < answer.size() && (answer[at] == ' ' || answer[at] == '\t' || answer[at] == '\r' || answer[at] == '\n'))
        ++at;
    return at < answer.size() && answer[at] == '<' && !answer.substr(at).starts_with("<?xml");
}

// The parts of a page a block page is told by: each tag, and whole title, script and form elements. GBK's
// second bytes are never "<" or ">", so the walk holds for GBK pages too.
template <typename Visit>
void ForEachFramePart(std::string_view page, Visit visit) {
    // A part normally runs from "<" to the next ">". The walk resumes after each part, so text
    // lying between parts, such as a seller's words, is never visited.
    static constexpr std::string_view kWholeElements[] = {"title", "script", "form"};
    std::size_t at = page.find('<');
    while (at != std::string_view::npos) {
        std::size_t end = page.find('>', at);
        // An unterminated tag runs to the last byte, so the `end + 1 - at` length still includes
        // it.
        if (end == std::string_view::npos)
            end = page.size() - 1;
        for (const std::string_view name : kWholeElements) {
            const std::size_t after = at + 1 + name.size();
            // The name must be followed by ">", a blank, "/" or the end, so a tag such as
            // "<titles" does not widen into a whole element.
            if (StartsWithNoCase(page, at + 1, name) &&
                (after >= page.size() || page[after] == '>' || page[after] == ' ' || page[after] == '\t' ||
                 page[after] == '\r' || page[after] == '\n' || page[after] == '/')) {
                // The element's part is stretched to the ">" of its closing tag, or to the page's
                // end when there is none. For example, "<title>Access Denied</title><p>hi" gives
                // the parts "<title>Access Denied</title>" and "<p>", and "hi" is skipped.
                const std::size_t closing = FindClosingTag(page, end + 1, name);
                const std::size_t closingEnd = closing == std::string_view::npos ? page.npos : page.find('>', closing);
                end = closingEnd == std::string_view::npos ? page.size() - 1 : closingEnd;
                break;
            }
        }
        visit(page.substr(at, end + 1 - at));
        at = page.find('<', end + 1);
    }
}

}  // namespace

// Every part is visited, but only the first match is kept, so the earliest part in the page
// decides the result.
const BlockMarker* BlockMarkers::MatchPageFrame(std::string_view page) const {
    const BlockMarker* found = nullptr;
    ForEachFramePart(page, [this, &found](std::string_view part) {
        if (found == nullptr)
            found = Match(part);
    });
    return found;
}

// Lines are split at each "\r" or "\n", so a CRLF pair leaves an empty line between them, which is
// skipped. Lines before any known section are dropped.
BlockMarkers ParseBlockMarkers(std::string_view utf8Text) {
    BlockMarkers parsed;
    std::optional<BlockKind> section;
    std::size_t start = 0;
    while (start < utf8Text.size()) {
        std::size_t end = utf8Text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = utf8Text.size();
        const std::string line = Trim(utf8Text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = ToLowerAscii(Trim(line.substr(1, line.size() - 2)));
            // An unknown section name clears `section`, so its lines are dropped until the next
            // known header.
            section = name == "login"          ? std::optional(BlockKind::Login)
                      : name == "verification" ? std::optional(BlockKind::Verification)
                      : name == "denied"       ? std::optional(BlockKind::Denied)
                                               : std::nullopt;
            continue;
        }
        // The split is at the first "=", so the text may itself hold "=":
        // `loginForm=id="login-form"` gives the name loginForm and the text `id="login-form"`.
        // Duplicate names are all kept.
        const std::size_t equals = line.find('=');
        if (!section || equals == std::string::npos)
            continue;
        BlockMarker marker;
        marker.kind = *section;
        marker.name = Trim(line.substr(0, equals));
        marker.text = Trim(line.substr(equals + 1));
        if (marker.text.empty())
            continue;
        // A GBK form is stored only when the text converts and the bytes change, so a pure ASCII
        // marker is searched once.
        if (FitsGbk(marker.text)) {
            std::string gbk = Utf8ToGbk(marker.text);
            if (gbk != marker.text)
                marker.gbkText = std::move(gbk);
        }
        parsed.markers.push_back(std::move(marker));
    }
    return parsed;
}

std::string BlockersFilePath(const std::string& runDirectory) {
    return runDirectory + "/options/blockers.ini";
}

BlockMarkers LoadBlockMarkers(const std::string& runDirectory, std::string* problem) {
    const std::string path = BlockersFilePath(runDirectory);
    std::error_code error;
    // A failed existence check counts as a missing file. The defaults are parsed and returned
    // whether or not they could be written.
    if (!std::filesystem::exists(FilePath(path), error)) {
        std::filesystem::create_directories(FilePath(runDirectory + "/options"), error);
        std::string why;
        if (!WriteFileAtomically(path, Utf8ToGbk(kDefaultBlockersText), &why) && problem)
            *problem = "无法写入 " + path + "：" + why + "，使用内置的拦截页标记";
        return ParseBlockMarkers(kDefaultBlockersText);
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        if (problem)
            *problem = "无法读取 " + path + "，使用内置的拦截页标记";
        return ParseBlockMarkers(kDefaultBlockersText);
    }
    // GBK like the other files here; a file saved as UTF-8 by an editor is taken as it is.
    const bool utf8 = Utf8BytesToText(bytes) == bytes;
    return ParseBlockMarkers(utf8 ? bytes : GbkToUtf8(bytes));
}

// On a match the kind, the marker's name and the address are recorded and an empty answer is
// returned, so no stage ever parses the block page.
std::string BlockWatch::Checked(const std::string& address, std::string body) {
    const BlockMarker* marker = nullptr;
    if (expectPage_)
        marker = markers_.MatchPageFrame(body);
    else if (IsHtml(body))
        marker = markers_.Match(body);
    if (marker != nullptr) {
        seen_ = BlockSeen{marker->kind, marker->name, address};
        return {};
    }
    return body;
}

std::string BlockWatch::Visit(const std::string& address, const HttpVisitOptions& options) {
    // After a block, no further request is sent at all.
    if (seen_)
        return {};
    return Checked(address, inner_.Visit(address, options));
}

std::string BlockWatch::VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) {
    if (seen_)
        return {};
    return Checked(address, inner_.VisitThreaded(address, options));
}

// XmlVisit answers are passed through unchecked.
std::string BlockWatch::XmlVisit(const std::string& address, const XmlHttpVisitOptions& options) {
    // Pictures are not pages; the item is abandoned before its pictures once a page was a block page.
    if (seen_)
        return {};
    return inner_.XmlVisit(address, options);
}

}  // namespace tallowin
