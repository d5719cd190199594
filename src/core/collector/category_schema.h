#pragma once
// The leaf category's property schema (cached per category) and the sale values it names.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "collector/item_work.h"
#include "web/regex.h"

namespace tallowin {

// The category schemas of one run: the cache files under run directory + "/options/" and, once read, the schema
// in memory for the rest of the run. Each category has its own guard instead of runLock, so a schema download
// never holds up a stop or the workers busy with other things, while workers that need the same category at the
// same time wait for one fetch.
class CategorySchemaCache {
public:
    explicit CategorySchemaCache(std::string runDirectory);
    CategorySchemaCache(const CategorySchemaCache&) = delete;
    CategorySchemaCache& operator=(const CategorySchemaCache&) = delete;

    // The schema of `cid` (UTF-8), from memory, the cache file or the services; empty when every source failed.
    // `fetchAfresh` (the newest-matching option) asks the API tools page once per category and run.
    std::string Load(const std::string& cid, const std::string& itemNumber, bool fetchAfresh, StageContext& context);

    // run directory + "/options/" + cid + ".txt"; "" for a cid that is not all digits (or is empty).
    std::string CachePath(const std::string& cid) const;

private:
    struct Entry {
        std::mutex guard;
        bool loaded = false;
        bool fetchedThisRun = false;
        std::string schema;
    };
    Entry& EntryFor(const std::string& cid);
    std::string Fetch(const std::string& cid, const std::string& itemNumber, bool fetchAfresh, bool& fromApi,
                      StageContext& context);

    std::string runDirectory_;
    std::mutex entriesGuard_;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
};

// The category-data service's name parameter for a category.
std::string CategoryDataName(const std::string& cid);

// Whether a schema answer is one of the refusal pages, or too short to be a schema.
bool IsUnusableSchema(std::string_view schema);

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
