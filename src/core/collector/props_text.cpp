/*
 * Keeps the ";"-separated property list as a chain of segments held in one vector. Each segment is
 * the text up to one ";", so replacing an entry rewrites only the segments it ends in. The
 * constructor splits the text, gives equal entries one id and hashes each id's text from its end.
 * Register then records, per id, every terminated segment whose text ends with that id's text.
 * Replace uses those records, splits or merges segments, and re-registers what it changes through
 * SetText and InsertAfter. Between and Text walk the chain from head_.
 */
#include "collector/props_text.h"

#include <algorithm>

#include "web/text.h"
#include "web/utf8.h"

namespace tallowin {
namespace {

// The polynomial hash's multiplier; Step and HashFromEnd share it, so a suffix hashed in Register
// equals the hash of the same entry text.
constexpr std::uint64_t kBase = 0x100000001b3ULL;

// A match starts only where a character starts, as the text search does; the ";" before a segment ends any
// character, so the segment alone decides.
bool StartsCharacter(const std::string& text, std::size_t pos) {
    return pos == 0 || utf8::CharacterStart(reinterpret_cast<const std::uint8_t*>(text.data()), 0,
                                            static_cast<std::int32_t>(pos)) == static_cast<std::int32_t>(pos);
}

// The hash of a text read from its end, so that a segment's suffixes are hashed one byte at a time.
std::uint64_t Step(std::uint64_t hash, char c) {
    // The +1 keeps a zero byte from hashing like no byte: from hash 0, a NUL alone would otherwise
    // give 0, the hash of the empty text.
    return hash * kBase + static_cast<unsigned char>(c) + 1;
}

// Read from the end to match Register, which grows a suffix one byte leftward per step; equal
// hashes are only candidates, confirmed by the compare in Register.
std::uint64_t HashFromEnd(std::string_view text) {
    std::uint64_t hash = 0;
    for (auto c = text.rbegin(); c != text.rend(); ++c)
        hash = Step(hash, *c);
    return hash;
}

}  // namespace

PropsText::PropsText(std::string_view text) {
    entries_ = SplitText(text, ";");
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Segment segment;
        segment.text = entries_[i];
        // Only the last piece lacks a ";" after it, so every terminated segment has a next
        // segment, which Replace relies on when it merges a piece into it.
        segment.terminated = i + 1 < entries_.size();
        segment.next = segment.terminated ? i + 1 : kEnd;
        segment.previous = i == 0 ? kEnd : i - 1;
        segments_.push_back(std::move(segment));
    }
    head_ = 0;
    // E.g. "a:1;b:2;" splits into "a:1", "b:2", "": three segments, the empty unterminated one
    // kept as the tail, but two entries.
    if (entries_.back().empty())
        entries_.pop_back();

    std::unordered_map<std::string_view, std::size_t> ids;
    entryIds_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Ids follow first occurrence; a repeated entry gets the earlier id, so one Replace of it
        // covers the occurrences of every equal entry.
        const auto [found, added] = ids.emplace(entries_[i], idEntry_.size());
        entryIds_.push_back(found->second);
        if (!added)
            continue;
        idEntry_.push_back(i);
        idsByHash_[HashFromEnd(entries_[i])].push_back(found->second);
        longest_ = std::max(longest_, entries_[i].size());
    }
    endingWith_.resize(idEntry_.size());
    for (std::size_t i = 0; i < segments_.size(); ++i)
        Register(i);
}

std::size_t PropsText::InsertAfter(std::size_t at, std::string text) {
    Segment segment;
    segment.text = std::move(text);
    segment.next = segments_[at].next;
    segment.previous = at;
    segments_.push_back(std::move(segment));
    const std::size_t added = segments_.size() - 1;
    segments_[segments_[added].next].previous = added;
    segments_[at].next = added;
    Register(added);
    return added;
}

void PropsText::Unlink(std::size_t index) {
    Segment& segment = segments_[index];
    segment.alive = false;
    segments_[segment.next].previous = segment.previous;
    if (segment.previous == kEnd)
        head_ = segment.next;
    else
        segments_[segment.previous].next = segment.next;
}

void PropsText::Register(std::size_t index) {
    const Segment& segment = segments_[index];
    // The last segment has no ";" after it, so no entry's occurrence ends in it.
    if (!segment.terminated)
        return;
    const std::string& text = segment.text;
    std::uint64_t hash = 0;
    // No entry is longer than longest_, so longer suffixes cannot match any.
    const std::size_t limit = std::min(text.size(), longest_);
    for (std::size_t length = 1; length <= limit; ++length) {
        const std::size_t pos = text.size() - length;
        hash = Step(hash, text[pos]);
        const auto found = idsByHash_.find(hash);
        if (found == idsByHash_.end())
            continue;
        for (const std::size_t id : found->second) {
            const std::string& entry = entries_[idEntry_[id]];
            if (entry.size() == length && text.compare(pos, length, entry) == 0 && StartsCharacter(text, pos))
                endingWith_[id].emplace_back(index, segment.version);
        }
    }
}

void PropsText::SetText(std::size_t index, std::string text) {
    segments_[index].text = std::move(text);
    ++segments_[index].version;
    Register(index);
}

void PropsText::Replace(std::size_t entry, std::string_view to) {
    const std::string& whole = entries_[entry];
    // An empty entry never gets a record, since Register starts at length 1.
    if (whole.empty())
        return;
    const std::size_t id = entryIds_[entry];
    // The occurrences in the text as it stands; what this replacement forms anew is not replaced by it.
    std::vector<std::size_t> found;
    // A record goes stale when its segment is unlinked or its text is set anew (version bumped);
    // the new text is registered again under the new version.
    for (const auto& [index, version] : endingWith_[id]) {
        if (segments_[index].alive && segments_[index].version == version)
            found.push_back(index);
    }
    // Cleared before rewriting: records made by SetText and InsertAfter below land in this emptied
    // list and wait for a later Replace of the same id.
    endingWith_[id].clear();

    const bool keepsEnd = !to.empty() && to.back() == ';';
    for (const std::size_t index : found) {
        std::string text = segments_[index].text;
        // The version check guarantees the text still ends with the entry, so this cut removes
        // exactly it.
        text.resize(text.size() - whole.size());
        text.append(keepsEnd ? to.substr(0, to.size() - 1) : to);
        std::vector<std::string> pieces = SplitText(text, ";");
        // Without a ";" of its own the replacement's last piece runs on into the next segment.
        const std::size_t ended = keepsEnd ? pieces.size() : pieces.size() - 1;
        if (ended == 0) {
            const std::size_t next = segments_[index].next;
            Unlink(index);
            SetText(next, pieces.back() + segments_[next].text);
            continue;
        }
        SetText(index, std::move(pieces.front()));
        std::size_t at = index;
        for (std::size_t i = 1; i < ended; ++i)
            at = InsertAfter(at, std::move(pieces[i]));
        if (!keepsEnd) {
            const std::size_t next = segments_[at].next;
            SetText(next, pieces.back() + segments_[next].text);
        }
    }
}

std::string PropsText::Between(std::string_view left) const {
    for (std::size_t i = head_; i != kEnd; i = segments_[i].next) {
        const Segment& segment = segments_[i];
        const std::size_t found = FindText(segment.text, left, 0, true);
        if (found == std::string::npos)
            continue;
        // `left` holds no ";", so a match lies inside one segment; the unterminated tail has no
        // closing ";", hence empty.
        return segment.terminated ? segment.text.substr(found + left.size()) : std::string();
    }
    return {};
}

std::string PropsText::Text() const {
    std::size_t size = 0;
    for (std::size_t i = head_; i != kEnd; i = segments_[i].next)
        size += segments_[i].text.size() + 1;
    std::string text;
    text.reserve(size);
    for (std::size_t i = head_; i != kEnd; i = segments_[i].next) {
        text += segments_[i].text;
        if (segments_[i].terminated)
            text += ';';
    }
    return text;
}

}  // namespace tallowin
