#pragma once
// The worker's per-item working set and what every collecting stage is given. Each stage is a function of
// an item: it reads and writes ItemWork and reaches the network only through PageRequests, so a test can feed
// it a fixture page and a fake answer.

#include <functional>
#include <string>

#include "package/item_record.h"
#include "settings/endpoints.h"
#include "settings/options.h"
#include "web/http.h"

namespace tallowin {

class CategorySchemaCache;

struct ItemWork {
    ItemData data;
    std::string itemNumber;  // column 3 of the list row
    std::string listTitle;   // column 0 of the list row
    int position = 0;        // 1-based row number in the run
    int itemTotal = 0;
    int workerNumber = 0;

    std::string pageText;  // the item's document, decoded
    bool isTmall = false;
    std::string sibText;
    std::string mobileText;
    std::string propsText;
    std::string salePvList;
    std::string customValues;
    std::string brandText;
    std::string categorySchema;  // the leaf category's property schema, UTF-8; empty when no source gave it
    // The sale-property entries of the picture field, which ends with them; rewritten by the option-5 stage.
    std::string salePictures;
};

// "k/N": the item's row in the run and the run's item count, as the item's log lines write them.
inline std::string ItemProgress(const ItemWork& item) {
    return std::to_string(item.position) + "/" + std::to_string(item.itemTotal);
}

// The page requests a stage may make. The real one goes to the network; tests answer from fixtures.
class PageRequests {
public:
    virtual ~PageRequests() = default;
    virtual std::string Visit(const std::string& address, const HttpVisitOptions& options) = 0;
    virtual std::string VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) = 0;

    // Pictures. A fake that serves no pictures need not answer.
    virtual std::string XmlVisit(const std::string& /*address*/, const XmlHttpVisitOptions& /*options*/) { return {}; }
};

class NetworkRequests final : public PageRequests {
public:
    std::string Visit(const std::string& address, const HttpVisitOptions& options) override;
    std::string VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) override;

    std::string XmlVisit(const std::string& address, const XmlHttpVisitOptions& options) override;
};

// What a stage is given besides its item.
struct StageContext {
    PageRequests& requests;
    const Endpoints& endpoints;
    OptionSnapshot options;                               // read afresh before every stage
    CancelHook cancel;                                    // true once the run is stopped; every request carries it
    std::function<void(const std::string& message)> log;  // the message after the time stamp, "\r\n" included
    CategorySchemaCache* schemas = nullptr;               // the run's; null: a cache of this stage call alone

    std::string pictureFolder = {};  // outputFolder + packageName
    int packageLayout = 5;           // the run's layout, fixed at its start
};

}  // namespace tallowin
