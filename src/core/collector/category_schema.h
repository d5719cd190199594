#pragma once
// The leaf category's property schema (cached per category) and the sale values it names.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "collector/item_work.h"
#include "collector/schema_index.h"
#include "web/regex.h"

namespace tallowin {

// What loading a category's schema came to.
struct SchemaLoad {
    SchemaText schema = std::make_shared<const std::string>();  // empty when every source failed
    std::shared_ptr<const SchemaIndex> index;                   // its lookups; null with an empty schema
    bool cut = false;  // no source gave it, and an answer on the way was refused at a size limit
    const std::string& Text() const { return *schema; }
};

// The category schemas of one run: the cache files under run directory + "/options/" and, once read, the schema
// in memory, shared by the items of its category. Each category has its own guard instead of runLock, so a schema
// download never holds up a stop or the workers busy with other things, while workers that need the same category
// at the same time wait for one fetch. What the cache holds is bounded (WorkLimits): the schemas in memory with
// their indexes (the least recently used go first), one schema's size, and the schema files of the options folder (the
// oldest go first). A category that gave no schema is not asked for again in the same run.
class CategorySchemaCache {
public:
    explicit CategorySchemaCache(std::string runDirectory);
    CategorySchemaCache(const CategorySchemaCache&) = delete;
    CategorySchemaCache& operator=(const CategorySchemaCache&) = delete;

    // The schema of `cid` (UTF-8), from memory, the cache file or the services. `fetchAfresh` (the
    // newest-matching option) asks the API tools page once per category and run.
    SchemaLoad Load(const std::string& cid, const std::string& itemNumber, bool fetchAfresh, StageContext& context);

    // run directory + "/options/" + cid + ".txt"; "" for a cid that is not all digits (or is empty).
    std::string CachePath(const std::string& cid) const;

    // Bytes of the schemas and their indexes held in memory now.
    std::size_t HeldBytes() const;

private:
    struct Entry {
        std::mutex fetching;  // one fetch of the category at a time
        // The rest under entriesGuard_.
        // The schema and its index; null when not held: never loaded, or let go to keep memory bounded.
        std::shared_ptr<const SchemaIndex> schema;
        bool fetchedThisRun = false;
        bool failedThisRun = false;
        std::uint64_t lastUse = 0;
    };
    struct Fetched {
        std::string schema;
        bool fromApi = false;
        bool cut = false;
    };
    Entry& EntryFor(const std::string& cid);
    // The held schema when it serves this request; null otherwise. Under entriesGuard_.
    std::shared_ptr<const SchemaIndex> HeldLocked(Entry& entry, bool fetchAfresh);
    void Keep(Entry& entry, const std::shared_ptr<const SchemaIndex>& schema, bool fromApi);
    Fetched Fetch(const std::string& cid, const std::string& itemNumber, bool fetchAfresh, StageContext& context);
    void WriteCacheFile(const std::string& cid, std::string_view schema, StageContext& context);
    void LogOnce(const std::string& key, const std::string& message, StageContext& context);

    std::string runDirectory_;
    mutable std::mutex entriesGuard_;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
    std::size_t heldBytes_ = 0;
    std::uint64_t uses_ = 0;
    std::set<std::string> logged_;
};

// The category-data service's name parameter for a category.
std::string CategoryDataName(const std::string& cid);

// Whether a schema answer, as its bytes came, is one of the refusal pages (each marker in its UTF-8 and its GBK
// form), or too short to be a schema.
bool IsUnusableSchema(std::string_view bytes);

// A sale value name longer than 16 GBK bytes cut to its first 16 bytes as full-width characters (8 characters),
// then turned back to half-width; a shorter name stays as it is.
std::string CutLongSaleName(std::string_view name);

// Runs `regex` over `text` from the first occurrence of `head` (letter case ignored), the literal text every match
// of the pattern starts with: the same matches as over the whole text, without scanning a large schema for
// values it does not hold. The match count.
int ExecuteFromHead(RegexObject& regex, std::string_view head, std::string_view text);

// Step of the schema stage that sorts the page's sale values into salePvList, propAlias and customValues.
void SortSaleValues(ItemWork& item, const StageContext& context);

void LoadCategorySchema(ItemWork& item, StageContext& context);

}  // namespace tallowin
