/*
 * Finds a page's SKU entries with the stage's SKU patterns, and answers "group 1 of a key followed
 * by a suffix pattern" without running a pattern over the whole page for each key. SkuKeyScanner
 * finds every place of its plain keys in one Aho–Corasick pass over the text. It then tries the
 * suffix, compiled anchored, right after each place in text order. Compiled suffixes live in a
 * process-wide cache behind a mutex. Keys that are not plain, and suffixes the engine rejects, go
 * to RegexObject as the escaped key joined to the suffix.
 */
#include "collector/sku_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "web/regex.h"

namespace tallowin {
namespace {

// Execute gives the match count, and SubMatchText takes the 1-based match first, then the group;
// without stock the third field stays empty.
std::vector<SkuEntry> RunSkuPattern(std::string_view pattern, std::string_view pageText, bool withStock) {
    RegexObject sku;
    sku.Create(pattern);
    const int count = sku.Execute(pageText);
    std::vector<SkuEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        entries.push_back({sku.SubMatchText(i, 1), sku.SubMatchText(i, 2), withStock ? sku.SubMatchText(i, 3) : ""});
    return entries;
}

// Only digits, ':', ';' and '-' are allowed: these are the automaton's symbols, none is special in
// a pattern outside a class, and none has a letter case, so a literal find lands exactly where the
// escaped key would match.
bool PlainKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ':' || c == ';' || c == '-';
    });
}

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The suffix compiled anchored, with the options RegexObject gives its patterns (letter case ignored,
// multi-line, "." stopping at a line feed). Null when the engine rejects it.
const pcre2_code* AnchoredSuffix(std::string_view suffix) {
    // Entries are never erased, so the returned pointers stay valid for the process; a rejected
    // suffix is stored as null too, so it is not compiled again on every call.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<pcre2_code, CodeFree>, std::less<>> compiled;
    std::lock_guard lock(mutex);
    auto found = compiled.find(suffix);
    if (found == compiled.end()) {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
        // PCRE2_ANCHORED lets a match start only at the offset given to pcre2_match, which is what
        // makes trying the suffix after each key place work.
        const std::uint32_t options = PCRE2_ANCHORED | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX |
                                      PCRE2_ALLOW_EMPTY_CLASS | PCRE2_ALT_CIRCUMFLEX | PCRE2_DOLLAR_ENDONLY |
                                      PCRE2_MATCH_UNSET_BACKREF | PCRE2_CASELESS | PCRE2_MULTILINE;
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(suffix.data()), suffix.size(), options, &error,
                                         &errorOffset, context);
        pcre2_compile_context_free(context);
        // When JIT compilation fails, pcre2_match still runs the code with the interpreter.
        if (code != nullptr)
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        found = compiled.emplace(std::string(suffix), std::unique_ptr<pcre2_code, CodeFree>(code)).first;
    }
    return found->second.get();
}

// Group 1 of the suffix tried at `offset` only; nullopt when it does not match there.
std::optional<std::string> GroupAt(const pcre2_code* code, std::string_view text, std::size_t offset) {
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // The JIT stack can run out on deep backtracking; the interpreter is tried once more before
    // giving up.
    int rc = pcre2_match(code, subject, text.size(), offset, 0, data.get(), nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code, subject, text.size(), offset, PCRE2_NO_JIT, data.get(), nullptr);
    if (rc < 0)
        return std::nullopt;
    const PCRE2_SIZE* spans = pcre2_get_ovector_pointer(data.get());
    // A match without group 1 set still counts as found and gives "", so the caller stops at this
    // place instead of trying later ones.
    if (rc < 2 || spans[2] == PCRE2_UNSET || spans[3] < spans[2])
        return std::string();
    return std::string(text.substr(spans[2], spans[3] - spans[2]));
}

}  // namespace

std::vector<SkuEntry> TmallSkus(std::string_view pageText) {
    return RunSkuPattern(kTmallSkuPattern, pageText, true);
}

std::vector<SkuEntry> TaobaoSkus(std::string_view pageText) {
    std::vector<SkuEntry> entries = RunSkuPattern(kTaobaoSkuPattern1, pageText, false);
    // The second Taobao pattern runs only when the first finds no entry at all.
    if (entries.empty())
        entries = RunSkuPattern(kTaobaoSkuPattern2, pageText, false);
    return entries;
}

namespace {

// The key characters as automaton symbols; -1 for any other character, which no plain key holds.
int KeySymbol(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return c == ':' ? 10 : c == ';' ? 11 : c == '-' ? 12 : -1;
}

// Aho–Corasick over the plain keys: one pass over the text finds every place of every key.
class KeyAutomaton {
public:
    explicit KeyAutomaton(const std::vector<std::string_view>& keys) {
        nodes_.emplace_back();
        for (const std::string_view key : keys)
            Add(key);
        Link();
    }

    // Every place of every key, by key, in text order.
    std::unordered_map<std::string, std::vector<std::size_t>> Scan(std::string_view text,
                                                                   const CancelHook& cancel) const {
        std::unordered_map<std::string, std::vector<std::size_t>> places;
        // Every key gets an entry up front, even with no place, so Places answers from the scan
        // and never falls back to find for these keys.
        for (const std::string_view key : keys_)
            places[std::string(key)];
        int state = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            // Cancellation is checked once every 65536 characters; when it fires, the places found
            // so far are kept.
            if ((at & 0xFFFF) == 0 && cancel && cancel())
                break;
            const int symbol = KeySymbol(text[at]);
            // No key holds this character, so no match can span it and the state returns to the
            // root.
            if (symbol < 0) {
                state = 0;
                continue;
            }
            while (state != 0 && Child(state, symbol) < 0)
                state = nodes_[static_cast<std::size_t>(state)].fail;
            state = std::max(Child(state, symbol), 0);
            const Node& here = nodes_[static_cast<std::size_t>(state)];
            // Report the key this node ends, then each key on its output chain; a key ending at
            // index 9 with length 3 is recorded at 7.
            for (int found = here.key >= 0 ? state : here.output; found >= 0;
                 found = nodes_[static_cast<std::size_t>(found)].output) {
                const std::string_view key =
                    keys_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(found)].key)];
                places[std::string(key)].push_back(at + 1 - key.size());
            }
        }
        return places;
    }

private:
    struct Node {
        int firstChild = -1;
        int nextSibling = -1;
        int fail = 0;
        int output = -1;  // the nearest node on the fail chain that ends a key
        int key = -1;     // the key this node ends, as an index into keys_
        int symbol = -1;
    };

    // Children form a singly linked list; a node has at most 13 of them, so a linear search is
    // enough.
    int Child(int node, int symbol) const {
        for (int child = nodes_[static_cast<std::size_t>(node)].firstChild; child >= 0;
             child = nodes_[static_cast<std::size_t>(child)].nextSibling) {
            if (nodes_[static_cast<std::size_t>(child)].symbol == symbol)
                return child;
        }
        return -1;
    }

    void Add(std::string_view key) {
        int node = 0;
        for (const char c : key) {
            const int symbol = KeySymbol(c);
            int child = Child(node, symbol);
            if (child < 0) {
                child = static_cast<int>(nodes_.size());
                Node added;
                added.symbol = symbol;
                added.nextSibling = nodes_[static_cast<std::size_t>(node)].firstChild;
                nodes_.push_back(added);
                nodes_[static_cast<std::size_t>(node)].firstChild = child;
            }
            node = child;
        }
        // A duplicate key reuses its node and is stored once in keys_.
        if (nodes_[static_cast<std::size_t>(node)].key < 0) {
            nodes_[static_cast<std::size_t>(node)].key = static_cast<int>(keys_.size());
            keys_.push_back(key);
        }
    }

    // Fail and output links, breadth first.
    void Link() {
        // The root's children keep fail 0; processing in breadth order means each fail target is
        // shallower and already linked when its output is read.
        std::vector<int> queue;
        for (int child = nodes_[0].firstChild; child >= 0; child = nodes_[static_cast<std::size_t>(child)].nextSibling)
            queue.push_back(child);
        for (std::size_t next = 0; next < queue.size(); ++next) {
            const int node = queue[next];
            for (int child = nodes_[static_cast<std::size_t>(node)].firstChild; child >= 0;
                 child = nodes_[static_cast<std::size_t>(child)].nextSibling) {
                const int symbol = nodes_[static_cast<std::size_t>(child)].symbol;
                int fail = nodes_[static_cast<std::size_t>(node)].fail;
                while (fail != 0 && Child(fail, symbol) < 0)
                    fail = nodes_[static_cast<std::size_t>(fail)].fail;
                const int target = Child(fail, symbol);
                Node& linked = nodes_[static_cast<std::size_t>(child)];
                // With no shorter suffix of the path that continues with this symbol, the fail
                // link goes to the root.
                linked.fail = target >= 0 && target != child ? target : 0;
                const Node& failNode = nodes_[static_cast<std::size_t>(linked.fail)];
                linked.output = failNode.key >= 0 ? linked.fail : failNode.output;
                queue.push_back(child);
            }
        }
    }

    std::vector<Node> nodes_;
    std::vector<std::string_view> keys_;
};

// Group 1 of the first match of the escaped key and the suffix, by the pattern engine.
std::string PatternGroupAfterKey(std::string_view text, std::string_view key, std::string_view suffix) {
    RegexObject object;
    // The key is escaped so the engine reads it literally, whatever characters it holds.
    object.Create(EscapePattern(key) + std::string(suffix));
    if (object.Execute(text) == 0)
        return {};
    return object.SubMatchText(1, 1);
}

}  // namespace

SkuKeyScanner::SkuKeyScanner(std::string_view text, const std::vector<std::string_view>& keys, const CancelHook& cancel)
    : text_(text) {
    std::vector<std::string_view> plain;
    for (const std::string_view key : keys) {
        if (PlainKey(key))
            plain.push_back(key);
    }
    if (!plain.empty())
        places_ = KeyAutomaton(plain).Scan(text, cancel);
}

// Keys given to the constructor answer from the scan; any other key is found with a plain find,
// overlapping places included, and the result is cached for later calls.
const std::vector<std::size_t>& SkuKeyScanner::Places(std::string_view key) const {
    const auto known = places_.find(std::string(key));
    if (known != places_.end())
        return known->second;
    std::vector<std::size_t> places;
    for (std::size_t at = text_.find(key); at != std::string_view::npos; at = text_.find(key, at + 1))
        places.push_back(at);
    return places_.emplace(std::string(key), std::move(places)).first->second;
}

std::string SkuKeyScanner::FirstGroupAfterKey(std::string_view key, std::string_view suffix) const {
    // A suffix the engine rejects goes to the engine whole, which answers for it as the pattern would.
    const pcre2_code* code = PlainKey(key) ? AnchoredSuffix(suffix) : nullptr;
    if (code == nullptr)
        return PatternGroupAfterKey(text_, key, suffix);
    // Places are tried in text order and the first one the suffix matches at wins, the same result
    // as an unanchored search whose earliest match starts at a key place.
    for (const std::size_t place : Places(key)) {
        if (std::optional<std::string> group = GroupAt(code, text_, place + key.size()))
            return *group;
    }
    return {};
}

// The scanner is built for this single key, so each call costs a full pass over the text;
// SkuKeyScanner should be used directly when many keys are looked up in one text.
std::string FirstGroupAfterKey(std::string_view text, std::string_view key, std::string_view suffix) {
    return SkuKeyScanner(text, {key}).FirstGroupAfterKey(key, suffix);
}

}  // namespace tallowin
