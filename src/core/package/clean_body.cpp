#include "package/clean_body.h"

#include <utility>

#include "package/record_layout.h"
#include "web/csv_cell.h"
#include "web/text.h"

namespace tallowin {
namespace {

constexpr std::size_t kRunBytes = std::size_t{1} << 20;

// The replacement (escaped: taken literally, a "$" typed into the replacement box stays a "$") applied to every
// value of the body on its own, so that no match reaches across a field end or a record end, whatever the values
// hold.
std::string ReplaceInEachValue(std::string_view body, const PerlRegex& pattern, const std::string& replacement) {
    std::string result;
    result.reserve(body.size());
    ForEachBodyPart(body, [&](std::string_view part, BodyPart kind) {
        if (kind == BodyPart::Separator) {
            result += part;
            return;
        }
        const std::string cleaned = pattern.ReplaceAll(part, replacement);
        if (kind == BodyPart::Quoted) {
            // A mark the removal joined together is text, a quote of the value.
            result += kQuoteMark;
            if (cleaned.find(kQuoteMark) == std::string::npos)
                result += cleaned;
            else
                result += ReplaceAll(cleaned, kQuoteMark, "\"\"");
            result += kQuoteMark;
        } else {
            // A mark the removal joined together is a quote of the value, which then needs its own.
            AppendCsvCell(result, ReplaceAll(cleaned, kQuoteMark, "\""), false, kQuoteMark);
        }
    });
    return result;
}

// Hands on `text` in runs of whole records as ForEachBodyPart reads it: a record end found in a run is one in
// the whole text, as the walk never looks past the two bytes after a value.
bool ForEachRun(std::string_view text, const PieceWriter& write) {
    std::size_t start = 0;
    bool going = true;
    ForEachBodyPart(text, [&](std::string_view part, BodyPart kind) {
        if (!going || kind != BodyPart::Separator || part != "\r\n")
            return;
        const auto end = static_cast<std::size_t>(part.data() + part.size() - text.data());
        if (end - start >= kRunBytes) {
            going = write(text.substr(start, end - start));
            start = end;
        }
    });
    if (going && start < text.size())
        going = write(text.substr(start));
    return going;
}

// A run of records handed on whole, so that the one taking it can let it go as soon as it has read it.
using RunTaker = std::function<bool(std::string run)>;

// One step's output, passed on in runs of whole records of its own: a step can join or quote values anew, so the
// next step reads record ends in what it was given, never in what the step before read.
class Relay {
public:
    explicit Relay(RunTaker next) : next_(std::move(next)) {}

    bool Take(std::string text) {
        // Usually the step's output ends where its input did, at a record end: it goes on without a copy.
        if (pending_.empty())
            pending_ = std::move(text);
        else
            pending_ += text;
        if (pending_.size() < kRunBytes)
            return true;
        std::size_t end = 0;
        ForEachBodyPart(pending_, [&](std::string_view part, BodyPart kind) {
            if (kind == BodyPart::Separator && part == "\r\n")
                end = static_cast<std::size_t>(part.data() + part.size() - pending_.data());
        });
        if (end == 0)
            return true;
        std::string rest = pending_.substr(end);
        pending_.resize(end);
        std::string run = std::exchange(pending_, std::move(rest));
        return next_(std::move(run));
    }

    bool Finish() { return pending_.empty() || next_(std::exchange(pending_, std::string())); }

private:
    RunTaker next_;
    std::string pending_;
};

}  // namespace

BodyCleanup::BodyCleanup(std::string_view body, CleanVariant variant, const OptionSnapshot& options,
                         const std::function<void(const std::string&)>& log) {
    const bool endOfRun = variant == CleanVariant::EndOfRun;
    if (endOfRun && options.qccx && FindText(body, "TABLE", 0, true) != std::string::npos) {
        log("  根据设置，正在进行去除促销表格处理……\r\n");
        steps_.push_back({PerlRegex(R"(<TABLE[\s>][\s\S]*?</TABLE>)"), ""});
        log("  促销表格处理完毕\r\n");
    }
    if (options.qcl == 1)
        return;
    // The links step looks for "href" in the body as the tables step leaves it, which can join one anew.
    bool href = false;
    ForEachPiece(body, [&href, endOfRun](std::string_view piece) {
        href = FindText(piece, "href", 0, endOfRun) != std::string::npos;
        return !href;
    });
    if (!href)
        return;
    log("  根据设置，正在进行描述超链接处理……\r\n");
    if (options.qcl == 2) {
        steps_.push_back({PerlRegex(R"(<a(.+?)>|</a>)"), ""});
    } else {
        // Quotes in the body are doubled; so are those of the typed address.
        steps_.push_back({PerlRegex(R"re(href=""([\s\S]*?)"")re"),
                          EscapeReplacement("href=\"\"" + EscapeQuotedValue(options.qcllr) + "\"\"")});
    }
    log("  描述超链接处理完毕\r\n");
}

bool BodyCleanup::ForEachPiece(std::string_view body, const PieceWriter& write) const {
    if (steps_.empty())
        return ForEachRun(body, write);
    // Step i reads a run and hands its output to relay i, which cuts it at its own record ends for step i + 1; the
    // last relay feeds `write`. A step's input goes before its output is passed on.
    std::vector<std::unique_ptr<Relay>> relays(steps_.size());
    for (std::size_t i = steps_.size(); i-- > 0;) {
        if (i + 1 == steps_.size()) {
            relays[i] = std::make_unique<Relay>([&write](std::string run) { return write(run); });
            continue;
        }
        relays[i] = std::make_unique<Relay>([this, i, next = relays[i + 1].get()](std::string run) {
            std::string cleaned = ReplaceInEachValue(run, steps_[i + 1].pattern, steps_[i + 1].replacement);
            run = std::string();
            return next->Take(std::move(cleaned));
        });
    }
    bool going = ForEachRun(body, [this, &relays](std::string_view run) {
        return relays.front()->Take(ReplaceInEachValue(run, steps_.front().pattern, steps_.front().replacement));
    });
    for (const std::unique_ptr<Relay>& relay : relays)
        going = going && relay->Finish();
    return going;
}

std::string CleanPackageBody(std::string body, CleanVariant variant, const OptionSnapshot& options,
                             const std::function<void(const std::string&)>& log) {
    const BodyCleanup cleanup(body, variant, options, log);
    std::string cleaned;
    cleaned.reserve(body.size());
    cleanup.ForEachPiece(body, [&cleaned](std::string_view piece) {
        cleaned += piece;
        return true;
    });
    return cleaned;
}

}  // namespace tallowin
