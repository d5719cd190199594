#pragma once
// The worker's per-item working set and what every collecting stage is given. Each stage is a function of
// an item: it reads and writes ItemWork and reaches the network only through PageRequests, so a test can feed
// it a fixture page and a fake answer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collector/picture_failures.h"
#include "package/item_record.h"
#include "settings/endpoints.h"
#include "settings/options.h"
#include "web/http.h"

namespace tallowin {

class CategorySchemaCache;
class SchemaIndex;
struct OpenPlatformItem;

// A category's property schema (UTF-8) as the run holds it, shared by every item of the category.
using SchemaText = std::shared_ptr<const std::string>;

struct ItemWork {
    ItemData data;
    std::string itemNumber;  // column 3 of the list row
    std::string listTitle;   // column 0 of the list row
    int position = 0;        // 1-based row number in the run
    int itemTotal = 0;
    int workerNumber = 0;

    std::string pageText;  // the item's document, decoded
    bool isTmall = false;
    // The open-platform channel's item data, read from its answer; null for an item page.
    std::shared_ptr<const OpenPlatformItem> openPlatform;
    std::string sibText;
    std::string mobileText;
    std::string propsText;
    std::string salePvList;
    std::string customValues;
    std::string brandText;
    // The leaf category's property schema; empty when no source gave it.
    SchemaText categorySchema = std::make_shared<const std::string>();
    const std::string& Schema() const { return *categorySchema; }
    // The schema's lookups, read once per category; built for the item when it came without (ItemSchemaIndex).
    std::shared_ptr<const SchemaIndex> schemaIndex;
    // The sale-property entries of the picture field, which ends with them; rewritten by the option-5 stage.
    std::string salePictures;
    int mainPictures = 0;     // main-picture entries of the picture field
    std::string mainPicture;  // the first main picture's address as the page or answer names it
    // What the record goes without and why, in the words of the log: an answer refused at a size limit, a search
    // that ran out of its budget, pictures past the cap. The item then ends as incomplete, naming them.
    std::vector<std::string> gaps;
    // The pictures the record names that did not come; they go with the record, for a later retry.
    std::vector<FailedPicture> failedPictures;
};

// "k/N": the item's row in the run and the run's item count, as the item's log lines write them.
inline std::string ItemProgress(const ItemWork& item) {
    return std::to_string(item.position) + "/" + std::to_string(item.itemTotal);
}

// What the last request of the calling thread came to besides its bytes.
struct AnswerFacts {
    bool cut = false;         // refused at a size limit: the bytes (none) are not the answer
    std::string contentType;  // its Content-Type header
    // Why no answer came ("" when one did): no connection, a reset, a time-out, or an error status (400 and up).
    // The bytes (none, or an error page) are not the answer either.
    std::string failure = {};
};

// The page requests a stage may make. The real one goes to the network; tests answer from fixtures.
class PageRequests {
public:
    virtual ~PageRequests() = default;
    // About the last request this thread made through this object; a fake that does not say knows nothing.
    virtual AnswerFacts LastAnswer() const { return {}; }
    virtual std::string Visit(const std::string& address, const HttpVisitOptions& options) = 0;
    virtual std::string VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) = 0;

    // Pictures. A fake that serves no pictures need not answer.
    virtual std::string XmlVisit(const std::string& /*address*/, const XmlHttpVisitOptions& /*options*/) { return {}; }

    // The same requests without a watch for block pages, for answers that have their own handling of a login page.
    virtual PageRequests& Unwatched() { return *this; }
};

class NetworkRequests final : public PageRequests {
public:
    AnswerFacts LastAnswer() const override;
    std::string Visit(const std::string& address, const HttpVisitOptions& options) override;
    std::string VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) override;

    std::string XmlVisit(const std::string& address, const XmlHttpVisitOptions& options) override;
};

// What a stage is given besides its item.
struct StageContext {
    PageRequests& requests;
    const Endpoints& endpoints;
    OptionSnapshot options;  // read afresh before every stage
    CancelHook cancel;       // true once the run is stopped or the item's time is up; every request carries it
    std::function<void(const std::string& message)> log;  // the message after the time stamp, "\r\n" included
    CategorySchemaCache* schemas = nullptr;               // the run's; null: a cache of this stage call alone

    std::string pictureFolder = {};  // outputFolder + packageName
    int packageLayout = 5;           // the run's layout, fixed at its start
    CancelHook runStopped = {};      // true once the run is stopped (not only this item)
};

}  // namespace tallowin
