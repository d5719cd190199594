#include "collector/schema_index.h"

#include <algorithm>
#include <cstring>

#include "web/answer_text.h"
#include "web/codepage_system.h"
#include "web/utf8.h"

namespace tallowin {
namespace {

constexpr std::string_view kSortOrder = R"(","sort_order":)";
constexpr std::string_view kStatus = R"(,"status":")";
constexpr std::string_view kVid = R"(","vid":)";
constexpr std::string_view kPidAfterAlias = R"(","pid":)";
constexpr std::string_view kPropName = R"("prop_name":")";
constexpr std::string_view kParentPid = R"(","parent_pid":)";
constexpr std::string_view kParentVid = R"(,"parent_vid":)";
constexpr std::string_view kOwnPid = R"(,"pid":)";
constexpr char kSeparator = '"';  // never inside a field: each field ends before a quote
constexpr std::size_t kNowhere = std::string_view::npos;

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The patterns ignore letter case: the schema's member names are matched in either case.
bool MemberAt(std::string_view text, std::size_t pos, std::string_view literal) {
    if (pos > text.size() || text.size() - pos < literal.size())
        return false;
    for (std::size_t i = 0; i < literal.size(); ++i)
        if (AsciiLower(text[pos + i]) != literal[i])
            return false;
    return true;
}

std::size_t DigitsEnd(std::string_view text, std::size_t pos) {
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    return pos;
}

std::size_t NextQuote(std::string_view text, std::size_t from) {
    return from >= text.size() ? kNowhere : text.find('"', from);
}

// Text as the patterns compare it with letter case ignored: each character by its simple case folding, which
// puts every character of one caseless set on the same one. Appended to `out`.
void AppendCaseFolded(std::string& out, std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if (byte < 0x80) {
            out += AsciiLower(static_cast<char>(byte));
            ++i;
            continue;
        }
        const std::int32_t start = i;
        const std::int32_t c = utf8::Next(reinterpret_cast<const std::uint8_t*>(text.data()), i, length);
        // Chinese characters have no letter case.
        if (c < 0 || (c >= 0x3400 && c < 0xA000)) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        utf8::Append(out, system_codepage::FoldCase(static_cast<char32_t>(c)));
    }
}

// The parts, case-folded and joined, into `key` (which is cleared first).
void MakeKey(std::string& key, std::initializer_list<std::string_view> parts) {
    key.clear();
    bool first = true;
    for (const std::string_view part : parts) {
        if (!first)
            key += kSeparator;
        first = false;
        AppendCaseFolded(key, part);
    }
}

std::string IndexKey(std::initializer_list<std::string_view> parts) {
    std::string key;
    MakeKey(key, parts);
    return key;
}

bool QuoteFree(std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts)
        if (part.find('"') != std::string_view::npos)
            return false;
    return true;
}

// The names the schema gives as sale properties, in the schema's own (JSON) form, found in one pass.
std::set<std::string, std::less<>> SalePropertyNames(std::string_view schema) {
    static constexpr std::string_view kMiddle =
        R"("is_item_prop":false,"is_key_prop":false,"is_sale_prop":true,"multi":true,"must":)";
    std::set<std::string, std::less<>> names;
    const std::boyer_moore_horspool_searcher searcher(kMiddle.begin(), kMiddle.end());
    auto at = schema.begin();
    while (true) {
        at = std::search(at, schema.end(), searcher);
        if (at == schema.end())
            break;
        const auto offset = static_cast<std::size_t>(at - schema.begin());
        at += static_cast<std::ptrdiff_t>(kMiddle.size());
        const std::string_view before = schema.substr(0, offset);
        bool headOk = false;
        for (const std::string_view input : {R"(,"is_input_prop":true,)", R"(,"is_input_prop":false,)"}) {
            if (before.size() < input.size() || before.substr(before.size() - input.size()) != input)
                continue;
            const std::string_view rest = before.substr(0, before.size() - input.size());
            for (const std::string_view color :
                 {R"("is_color_prop":true,"is_enum_prop":true)", R"("is_color_prop":false,"is_enum_prop":true)"})
                headOk = headOk || (rest.size() >= color.size() && rest.substr(rest.size() - color.size()) == color);
        }
        if (!headOk)
            continue;
        std::size_t name = offset + kMiddle.size();
        for (const std::string_view must : {R"(true,"name":")", R"(false,"name":")"})
            if (schema.compare(name, must.size(), must) == 0) {
                name += must.size();
                const std::size_t end = schema.find('"', name);
                if (end != std::string_view::npos)
                    names.emplace(schema.substr(name, end - name));
                break;
            }
    }
    return names;
}

}  // namespace

// Reads the schema the way the lookup patterns do. Each pattern starts with a literal member name and then has
// one way only to go on: a field ends at the first quote after it (a quote-free looked-up text cannot match
// one), "\d*?" takes the whole run of digits before the literal that follows it, and "X.*?Y" goes to the first Y
// after X from which the rest can follow (without line breaks, the first one always can). So every place a
// member name stands gives at most one match, found here once with its end and groups.
class SchemaIndex::Builder {
public:
    Builder(SchemaIndex& index, std::string_view text) : index_(index), text_(text) {}

    void Run() {
        std::vector<std::size_t> aliases;
        std::vector<std::size_t> pids;
        std::vector<std::size_t> names;
        for (std::size_t q = NextQuote(text_, 0); q != kNowhere; q = NextQuote(text_, q + 1)) {
            // Every member name the lookups start from, or read on to, has a quote at a fixed place: the character
            // after it tells which ones can stand here.
            const char next = q + 1 < text_.size() ? text_[q + 1] : '\0';
            if (next == ':') {
                if (q >= 10 && MemberAt(text_, q - 10, "name_alias") && MemberAt(text_, q, R"(":")"))
                    aliases.push_back(q + 3);
                else if (q >= 4 && MemberAt(text_, q - 4, "name") && MemberAt(text_, q, R"(":")"))
                    names.push_back(q + 3);
                if (q >= 3 && MemberAt(text_, q - 3, "pid"))
                    pids.push_back(q + 2);
            } else if (next == ',') {
                if (MemberAt(text_, q, kSortOrder)) {
                    sortOrders_.push_back(q);
                } else if (MemberAt(text_, q, kVid)) {
                    const std::size_t digits = DigitsEnd(text_, q + kVid.size());
                    if (digits < text_.size() && text_[digits] == '}')
                        vids_.push_back({q, digits + 1, q + kVid.size() - 1});
                }
            } else if (q >= 1 && text_[q - 1] == ',' && MemberAt(text_, q - 1, kStatus)) {
                statuses_.push_back(q - 1);
            }
        }
        index_.values_.reserve(pids.size());
        index_.namedValues_.reserve(aliases.size());
        index_.byName_.reserve(aliases.size());
        index_.byPid_.reserve(aliases.size());
        for (const std::size_t at : aliases)
            Alias(at);
        for (const std::size_t at : pids)
            Pid(at);
        for (const std::size_t at : names)
            Name(at);
    }

private:
    // The key of `parts`, copied into the index's arena where the tables keep it. Most keys are new, so each is
    // stored before it is looked up, in one probe of its table; the copy of a key the table had already stays
    // unused in the arena.
    std::string_view Stored(std::initializer_list<std::string_view> parts) {
        MakeKey(key_, parts);
        char* copy = static_cast<char*>(index_.arena_->allocate(key_.size(), 1));
        std::memcpy(copy, key_.data(), key_.size());
        return {copy, key_.size()};
    }
    template <typename Map>
    typename Map::mapped_type& Slot(Map& map, std::initializer_list<std::string_view> parts) {
        return map.try_emplace(Stored(parts)).first->second;
    }
    void Add(KeySet& set, std::initializer_list<std::string_view> parts) { set.insert(Stored(parts)); }

    struct VidAt {
        std::size_t at;     // its opening quote
        std::size_t end;    // after its "}"
        std::size_t group;  // its ":"
    };
    struct Tail {
        std::size_t end;
        std::string_view group;  // ":" and the vid
    };

    // The first of a sorted list of places at or after a place. The builder asks in the order of the text, so
    // each seeker walks on from its last answer, and searches only when asked about an earlier place.
    template <typename T>
    class Seeker {
    public:
        explicit Seeker(const std::vector<T>& places) : places_(places) {}
        const T* From(std::size_t from) {
            if (next_ > 0 && Place(places_[next_ - 1]) >= from) {
                next_ = static_cast<std::size_t>(
                    std::lower_bound(places_.begin(), places_.end(), from,
                                     [](const T& place, std::size_t at) { return Place(place) < at; }) -
                    places_.begin());
            }
            while (next_ < places_.size() && Place(places_[next_]) < from)
                ++next_;
            return next_ < places_.size() ? &places_[next_] : nullptr;
        }

    private:
        static std::size_t Place(std::size_t at) { return at; }
        static std::size_t Place(const VidAt& vid) { return vid.at; }
        const std::vector<T>& places_;
        std::size_t next_ = 0;
    };

    // From `sortOrder` (where ","sort_order": stands): .*?,"status":".*?","vid"(:\d*?)}
    std::optional<Tail> AfterSortOrder(std::size_t sortOrder) {
        const std::size_t* status = statusSeeker_.From(sortOrder + kSortOrder.size());
        if (status == nullptr)
            return std::nullopt;
        const VidAt* vid = vidSeeker_.From(*status + kStatus.size());
        if (vid == nullptr)
            return std::nullopt;
        return Tail{vid->end, text_.substr(vid->group, vid->end - 1 - vid->group)};
    }

    // From `from`: .*?","sort_order":.*?,"status":".*?","vid"(:\d*?)}
    std::optional<Tail> LazyTail(std::size_t from) {
        const std::size_t* sortOrder = sortOrderSeeker_.From(from);
        return sortOrder == nullptr ? std::nullopt : AfterSortOrder(*sortOrder);
    }

    // A literal text followed by `next`: the text up to the first quote, less the character before it, which
    // must be the "," that `next` follows. Its end (the quote) or kNowhere.
    std::size_t CommaField(std::size_t from, std::string_view next, std::string_view& field) const {
        const std::size_t quote = NextQuote(text_, from);
        if (quote == kNowhere || quote == from || text_[quote - 1] != ',' || !MemberAt(text_, quote, next))
            return kNowhere;
        field = text_.substr(from, quote - 1 - from);
        return quote;
    }

    // From `from`: "prop_name":"(.[^"]*?)","sort_order":\d*?,"status":".[^"]*?","vid": and the vid up to "}".
    // The vid's text, or nullopt.
    std::optional<std::string_view> StrictValue(std::size_t from) const {
        if (!MemberAt(text_, from, kPropName))
            return std::nullopt;
        const std::size_t name = from + kPropName.size();
        if (name >= text_.size())
            return std::nullopt;
        const std::size_t nameEnd = NextQuote(text_, name + 1);
        if (nameEnd == kNowhere || !MemberAt(text_, nameEnd, kSortOrder))
            return std::nullopt;
        const std::size_t order = DigitsEnd(text_, nameEnd + kSortOrder.size());
        if (!MemberAt(text_, order, kStatus))
            return std::nullopt;
        const std::size_t status = order + kStatus.size();
        if (status >= text_.size())
            return std::nullopt;
        const std::size_t statusEnd = NextQuote(text_, status + 1);
        if (statusEnd == kNowhere || !MemberAt(text_, statusEnd, kVid))
            return std::nullopt;
        const std::size_t vid = statusEnd + kVid.size();
        const std::size_t close = text_.find('}', vid);
        if (close == kNowhere)
            return std::nullopt;
        const std::string_view field = text_.substr(vid, close - vid);
        if (field.find('"') != std::string_view::npos)
            return std::nullopt;  // only a vid with a quote could match it
        return field;
    }

    static void Count(Kept& kept, std::size_t start, std::size_t end, std::string_view group1,
                      std::string_view group2) {
        if (kept.count > 0 && start < kept.lastEnd)
            return;
        if (kept.count++ == 0) {
            kept.group1 = group1;
            kept.group2 = group2;
        }
        kept.lastEnd = end;
    }

    // `at`: the start of the value name after name_alias":" (which starts 13 characters earlier).
    void Alias(std::size_t at) {
        const std::size_t start = at - 13;
        const std::size_t aliasEnd = NextQuote(text_, at);
        if (aliasEnd == kNowhere || !MemberAt(text_, aliasEnd, kPidAfterAlias))
            return;
        const std::string_view alias = text_.substr(at, aliasEnd - at);
        const std::size_t pid = aliasEnd + kPidAfterAlias.size();

        std::string_view pidText;
        const std::size_t pidEnd = CommaField(pid, kPropName, pidText);
        if (pidEnd != kNowhere) {
            if (const auto vid = StrictValue(pidEnd))
                Add(index_.namedValues_, {alias, pidText, *vid});
            if (const auto tail = LazyTail(pidEnd + kPropName.size()))
                Count(Slot(index_.byPid_, {alias, pidText}), start, tail->end, pidText, tail->group);
        }

        // "pid":(\d*?),"prop_name":"<name>","sort_order":
        const std::size_t digits = DigitsEnd(text_, pid);
        if (!MemberAt(text_, digits, ",") || !MemberAt(text_, digits + 1, kPropName))
            return;
        const std::size_t name = digits + 1 + kPropName.size();
        const std::size_t nameEnd = NextQuote(text_, name);
        if (nameEnd == kNowhere || !MemberAt(text_, nameEnd, kSortOrder))
            return;
        if (const auto tail = AfterSortOrder(nameEnd))
            Count(Slot(index_.byName_, {alias, text_.substr(name, nameEnd - name)}), start, tail->end,
                  text_.substr(pid, digits - pid), tail->group);
    }

    // `at`: after pid":
    void Pid(std::size_t at) {
        const std::size_t start = at - 5;
        std::string_view pidText;
        const std::size_t pidEnd = CommaField(at, kPropName, pidText);
        if (pidEnd == kNowhere)
            return;
        if (const auto vid = StrictValue(pidEnd))
            Add(index_.values_, {pidText, *vid});
        if (const auto tail = LazyTail(pidEnd + kPropName.size())) {
            Standard& standard = Slot(index_.standards_, {pidText});
            if (standard.vids.empty() || start >= standard.lastEnd) {
                standard.vids.push_back(tail->group);
                standard.lastEnd = tail->end;
            }
        }
    }

    // `at`: the start of the property name after name":"
    void Name(std::size_t at) {
        const std::size_t start = at - 7;
        const std::size_t nameEnd = NextQuote(text_, at);
        if (nameEnd == kNowhere || !MemberAt(text_, nameEnd, kParentPid))
            return;
        const std::string_view name = text_.substr(at, nameEnd - at);
        const std::size_t parentPid = nameEnd + kParentPid.size();

        const std::size_t parentDigits = DigitsEnd(text_, parentPid);
        if (MemberAt(text_, parentDigits, ",")) {
            const std::string_view parent = text_.substr(parentPid, parentDigits - parentPid);
            Count(Slot(index_.parent_, {name}), start, parentDigits + 1, parent, {});
            if (MemberAt(text_, parentDigits, kParentVid)) {
                const std::size_t vidDigits = DigitsEnd(text_, parentDigits + kParentVid.size());
                if (MemberAt(text_, vidDigits, kOwnPid)) {
                    const std::size_t pidDigits = DigitsEnd(text_, vidDigits + kOwnPid.size());
                    if (MemberAt(text_, pidDigits, ","))
                        Count(Slot(index_.own_, {name}), start, pidDigits + 1,
                              text_.substr(vidDigits + kOwnPid.size(), pidDigits - vidDigits - kOwnPid.size()), {});
                }
            }
        }

        // "parent_pid":<literal>,"parent_vid":<literal>,"pid":(\d*?),
        std::string_view parentText;
        const std::size_t parentEnd = CommaField(parentPid, R"("parent_vid":)", parentText);
        if (parentEnd == kNowhere)
            return;
        std::string_view parentVidText;
        const std::size_t parentVidEnd = CommaField(parentEnd + 13, R"("pid":)", parentVidText);
        if (parentVidEnd == kNowhere)
            return;
        const std::size_t pid = parentVidEnd + 6;
        const std::size_t pidDigits = DigitsEnd(text_, pid);
        if (MemberAt(text_, pidDigits, ","))
            Count(Slot(index_.under_, {name, parentText, parentVidText}), start, pidDigits + 1,
                  text_.substr(pid, pidDigits - pid), {});
    }

    SchemaIndex& index_;
    std::string_view text_;
    std::vector<std::size_t> sortOrders_;
    std::vector<std::size_t> statuses_;
    std::vector<VidAt> vids_;
    Seeker<std::size_t> sortOrderSeeker_{sortOrders_};
    Seeker<std::size_t> statusSeeker_{statuses_};
    Seeker<VidAt> vidSeeker_{vids_};
    std::string key_;  // the key being stored, made anew for each
};

std::shared_ptr<const SchemaIndex> SchemaIndex::Build(SchemaText schema) {
    auto index = std::make_shared<SchemaIndex>();
    index->text_ = schema ? std::move(schema) : std::make_shared<const std::string>();
    const std::string_view text = *index->text_;
    index->saleNames_ = SalePropertyNames(text);
    // "." stops at a line break, and letter case lets the long s stand for an "s" of a member name: the patterns'
    // matches could then differ from the reading above. Such schemas keep the patterns; none has been seen.
    index->usable_ =
        text.find('\n') == std::string_view::npos && text.find("\xC5\xBF") == std::string_view::npos && ValidUtf8(text);
    std::size_t bytes = sizeof(SchemaIndex);
    if (index->usable_)
        Builder(*index, text).Run();
    // The arena's blocks hold the keys and the tables; the standard values' lists and the sale names lie beside.
    bytes += index->blocks_->bytes;
    for (const auto& [key, standard] : index->standards_)
        bytes += standard.vids.capacity() * sizeof(std::string_view);
    constexpr std::size_t kNode = 32;  // a set node's links and the allocation's own overhead, about
    for (const std::string& name : index->saleNames_)
        bytes += name.capacity() + kNode + sizeof(std::string);
    index->bytes_ = bytes;
    return index;
}

std::optional<bool> SchemaIndex::HasNamedValue(std::string_view shown, std::string_view pid,
                                               std::string_view vid) const {
    if (!usable_ || !QuoteFree({shown, pid, vid}) || vid.find('}') != std::string_view::npos)
        return std::nullopt;
    return namedValues_.count(IndexKey({shown, pid, vid})) > 0;
}

std::optional<bool> SchemaIndex::HasValue(std::string_view pid, std::string_view vid) const {
    if (!usable_ || !QuoteFree({pid, vid}) || vid.find('}') != std::string_view::npos)
        return std::nullopt;
    return values_.count(IndexKey({pid, vid})) > 0;
}

std::optional<std::vector<std::string>> SchemaIndex::StandardVids(std::string_view pid) const {
    if (!usable_ || !QuoteFree({pid}))
        return std::nullopt;
    const auto found = standards_.find(IndexKey({pid}));
    if (found == standards_.end())
        return std::vector<std::string>();
    return std::vector<std::string>(found->second.vids.begin(), found->second.vids.end());
}

namespace {

template <typename Map>
std::optional<SchemaIndex::Found> FoundIn(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end())
        return SchemaIndex::Found();
    return SchemaIndex::Found{found->second.count, std::string(found->second.group1),
                              std::string(found->second.group2)};
}

}  // namespace

std::optional<SchemaIndex::Found> SchemaIndex::ValueOfProperty(std::string_view value, std::string_view name) const {
    if (!usable_ || !QuoteFree({value, name}))
        return std::nullopt;
    return FoundIn(byName_, IndexKey({value, name}));
}

std::optional<SchemaIndex::Found> SchemaIndex::ValueUnderPid(std::string_view value, std::string_view pid) const {
    if (!usable_ || !QuoteFree({value, pid}))
        return std::nullopt;
    return FoundIn(byPid_, IndexKey({value, pid}));
}

std::optional<SchemaIndex::Found> SchemaIndex::PropertyPid(std::string_view name) const {
    if (!usable_ || !QuoteFree({name}))
        return std::nullopt;
    return FoundIn(own_, IndexKey({name}));
}

std::optional<SchemaIndex::Found> SchemaIndex::ParentPid(std::string_view name) const {
    if (!usable_ || !QuoteFree({name}))
        return std::nullopt;
    return FoundIn(parent_, IndexKey({name}));
}

std::optional<SchemaIndex::Found> SchemaIndex::PropertyPidUnder(std::string_view name, std::string_view parentPid,
                                                                std::string_view parentVid) const {
    if (!usable_ || !QuoteFree({name, parentPid, parentVid}))
        return std::nullopt;
    return FoundIn(under_, IndexKey({name, parentPid, parentVid}));
}

const SchemaIndex& ItemSchemaIndex(ItemWork& item) {
    if (!item.schemaIndex || item.schemaIndex->Text() != item.categorySchema)
        item.schemaIndex = SchemaIndex::Build(item.categorySchema);
    return *item.schemaIndex;
}

}  // namespace tallowin
