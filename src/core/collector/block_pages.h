#pragma once
// Block pages: the login, verification (slider) or access-denied page a marketplace sends in place of what
// was asked. They are recognised by markers, texts listed in options/blockers.ini of the run directory, so a
// user can add one without a new version. The file is created with the defaults below when it is missing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/item_work.h"

namespace tallowin {

enum class BlockKind { Login, Verification, Denied };

// "登录页", "验证页", "拒绝访问页"
std::string_view BlockKindText(BlockKind kind);

struct BlockMarker {
    BlockKind kind = BlockKind::Login;
    std::string name;     // the key in the file
    std::string text;     // UTF-8; found as it is written, not as a pattern
    std::string gbkText;  // the same in GBK when that differs: a GBK page holds it so
};

struct BlockMarkers {
    std::vector<BlockMarker> markers;

    // The first marker found in an answer's raw bytes; null when none is.
    const BlockMarker* Match(std::string_view body) const;
    // The same, for an answer that was to be a page: only where a block page differs from a page of the market,
    // in the page's title, its tags (a login form, a slider), its scripts and forms. The text between tags is the
    // seller's on an item page, and a seller may write anything there.
    const BlockMarker* MatchPageFrame(std::string_view page) const;
};

// The file's text when it is created (UTF-8; written in GBK like the other files of the options folder).
extern const char* const kDefaultBlockersText;

// Sections [login], [verification] and [denied]; in each, one marker a line as name=text. Lines beginning
// with ";" or "#", other sections and empty texts are left out.
BlockMarkers ParseBlockMarkers(std::string_view utf8Text);

std::string BlockersFilePath(const std::string& runDirectory);

// The run directory's markers; the file is written with the defaults first when it does not exist. A file
// that cannot be read or written leaves the defaults in use and says why in `problem`.
BlockMarkers LoadBlockMarkers(const std::string& runDirectory, std::string* problem = nullptr);

// What an item met.
struct BlockSeen {
    BlockKind kind = BlockKind::Login;
    std::string marker;   // the marker's name
    std::string address;  // the request whose answer it was
};

// The page requests of one item, watched for block pages. A block page reaches no stage: its request answers
// nothing, and so does every later request of the item, whose collection is to be abandoned. Where data was
// expected (dynamic data, details, descriptions) only an HTML answer can be a block page; where the item's page
// was expected, only a marker in the page's frame makes one.
class BlockWatch final : public PageRequests {
public:
    BlockWatch(PageRequests& inner, const BlockMarkers& markers) : inner_(inner), markers_(markers) {}

    AnswerFacts LastAnswer() const override { return inner_.LastAnswer(); }
    std::string Visit(const std::string& address, const HttpVisitOptions& options) override;
    std::string VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) override;
    std::string XmlVisit(const std::string& address, const XmlHttpVisitOptions& options) override;

    PageRequests& Unwatched() override { return inner_; }

    // Whether the answers that follow are to be the item's page (else data).
    void ExpectPage(bool page) { expectPage_ = page; }

    const std::optional<BlockSeen>& Seen() const { return seen_; }

private:
    std::string Checked(const std::string& address, std::string body);

    PageRequests& inner_;
    const BlockMarkers& markers_;
    std::optional<BlockSeen> seen_;
    bool expectPage_ = false;
};

}  // namespace tallowin
