#pragma once
// What a worker needs of the run that owns it. The run implements it and starts the workers, so the collector
// knows nothing else of the run and the two folders do not depend on each other.

#include <string>
#include <vector>

#include "collector/block_pages.h"
#include "collector/category_schema.h"
#include "collector/item_outcome.h"
#include "collector/item_work.h"
#include "collector/layout_diagnosis.h"
#include "listing/item_row.h"
#include "settings/channel_list.h"
#include "settings/seller_rules.h"

namespace tallowin {

// What a record line does not hold about where its item came from.
struct CopiedFrom {
    std::string shop;         // the seller id the page names; "" when it names none
    std::string mainPicture;  // the first main picture's address as the page names it
};

class WorkerSite {
public:
    virtual ~WorkerSite() = default;

    // Waits while the run is paused; false once it is stopped.
    virtual bool Checkpoint() = 0;
    // For every request of the run: true when the transfer must end now.
    virtual CancelHook Hook() const = 0;
    // The options as they are now; read afresh before every stage.
    virtual OptionSnapshot Options() const = 0;
    // The message after the time stamp, "\r\n" included.
    virtual void Log(const std::string& message) const = 0;

    virtual const Endpoints& SiteEndpoints() const = 0;
    virtual const std::vector<ItemDataChannel>& Channels() const = 0;
    virtual PageRequests& Requests() = 0;
    virtual int PackageLayout() const = 0;
    // The run's category schemas; null: each item reads the cache files alone.
    virtual CategorySchemaCache* SchemaCache() { return nullptr; }
    // The seller's rules, read once at the start of the run; none unless the run has them.
    virtual const SellerRules& Rules() const {
        static const SellerRules kNone;
        return kNone;
    }
    // outputFolder + packageName, where the run's pictures go.
    virtual std::string PictureFolder() const = 0;
    virtual int ItemTotal() const = 0;
    // The run's row at a 1-based position.
    virtual const ItemRow& Row(int position) const = 0;

    // The next row's 1-based number, or 0 when none is left or the run is ending.
    virtual int ClaimRow() = 0;
    // Appends an item's record line for its 0-based row, unless the run is ending; the pictures it names that did
    // not come go with it.
    // `from` says where the item was copied from, for the library of copied items.
    virtual void AppendRecord(const std::string& record, int row, const std::vector<FailedPicture>& failedPictures,
                              const CopiedFrom& from) = 0;
    // Called once for every claimed row when the worker is done with it: Written when its record was appended,
    // else the reason it failed. The run counts it for its progress and keeps it for its report.
    virtual void ItemEnded(const ItemOutcome& /*outcome*/) {}
    // A worker leaves its loop; the last one to leave finishes the run.
    virtual void WorkerLeft(int threadNumber, int lastPosition) = 0;

    // The markers of block pages; none unless the run has them.
    virtual const BlockMarkers& Blockers() const {
        static const BlockMarkers kNone;
        return kNone;
    }
    // An item's answer was a block page: the item is neither recorded nor failed. It goes back to the queue,
    // ahead of the rows not yet claimed, and the run pauses (true). An item blocked again on its next try, after
    // the login that the pause asked for, ends as blocked instead (false): the run does not pause for it again.
    virtual bool ItemBlocked(int /*position*/, const BlockSeen& /*seen*/) { return true; }
    // A re-check: the workers run only the stages that price, stock and SKUs need and hand the item's values to
    // ItemChecked instead of assembling its record.
    virtual bool Rechecking() const { return false; }
    // A re-checked item's current values, for its 0-based row, with what the item's answers left it without
    // (`unread`, in the words of the log). Written when they changed and the run appended the item's record with
    // them; Checked when nothing changed; Unread, `detail` saying what and why, when a value the check compares
    // could not be read: such an item is neither changed nor unchanged.
    virtual ItemReason ItemChecked(int /*row*/, const ItemData& /*current*/, const std::vector<std::string>& /*unread*/,
                                   std::string* /*detail*/) {
        return ItemReason::Checked;
    }

    // A collected item with a title, and the fields its markers left empty.
    virtual void ItemLayout(const std::vector<FieldMiss>& /*misses*/) {}
};

}  // namespace tallowin
