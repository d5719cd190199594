// One item through every collecting stage, with the item page and every answer the stages ask for taken from the
// input: whatever the market sends, the worker ends, appends at most one record, and that record reads back
// strictly in the package with the layout's column count.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "collector/collector_worker.h"
#include "fuzz_support.h"
#include "package/clean_body.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "strict_csv.h"
#include "web/codepage.h"

namespace {

using namespace tallowin;

// fuzzing::Pieces is asked for this many pieces, and the last piece is the one XmlVisit returns
// for pictures.
constexpr std::size_t kAnswers = 6;

// Request n is answered with piece n % kAnswers; pictures get the last piece.
class FuzzRequests final : public PageRequests {
public:
    explicit FuzzRequests(const std::vector<std::string>& answers) : answers_(answers) {}
    std::string Visit(const std::string&, const HttpVisitOptions&) override { return Next(); }
    std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return Next(); }
    std::string XmlVisit(const std::string&, const XmlHttpVisitOptions&) override { return answers_.back(); }

private:
    // Cycles over every piece but the last: with six pieces, calls 0 to 4 get pieces 0 to 4, and
    // call 5 wraps back to piece 0.
    std::string Next() { return answers_[calls_++ % (answers_.size() - 1)]; }
    // Held by reference, so the vector passed in must outlive this object.
    const std::vector<std::string>& answers_;
    std::size_t calls_ = 0;
};

class FuzzSite final : public WorkerSite {
public:
    FuzzSite(PageRequests& requests, const OptionSnapshot& options, int layout)
        : requests_(requests), options_(options), layout_(layout) {
        endpoints_.DirectItemAddress = "http://127.0.0.1:9/item?id=";
        // A single channel with a 32-character secret, so the channel list is never empty.
        channels_.push_back({"abcdef88", std::string(32, 's')});
        // The one list row the worker collects, with a local address that serves nothing.
        row_ = {"列表标题", "1.00", "http://127.0.0.1:9/item.htm?id=1", "1"};
    }
    bool Checkpoint() override { return true; }
    CancelHook Hook() const override {
        return [] { return false; };
    }
    OptionSnapshot Options() const override { return options_; }
    void Log(const std::string&) const override {}
    const Endpoints& SiteEndpoints() const override { return endpoints_; }
    const std::vector<ItemDataChannel>& Channels() const override { return channels_; }
    PageRequests& Requests() override { return requests_; }
    int PackageLayout() const override { return layout_; }
    std::string PictureFolder() const override { return (fuzzing::ScratchRunDirectory() / "pictures").string(); }
    int ItemTotal() const override { return 1; }
    const ItemRow& Row(int) const override { return row_; }
    // The first claim returns 1 and every later claim returns 0, which limits the run to the
    // single row.
    int ClaimRow() override { return claimed_++ == 0 ? 1 : 0; }
    void AppendRecord(const std::string& record, int row, const std::vector<tallowin::FailedPicture>&,
                      const tallowin::CopiedFrom&) override {
        // A record appended for any row other than 0 aborts the fuzz run.
        if (row != 0)
            std::abort();
        records.push_back(record);
    }
    // Keeps the last position the worker reports when it leaves, which the check below expects to
    // be 1.
    void WorkerLeft(int, int lastPosition) override { left = lastPosition; }

    std::vector<std::string> records;
    int left = -1;

private:
    PageRequests& requests_;
    OptionSnapshot options_;
    int layout_;
    Endpoints endpoints_;
    std::vector<ItemDataChannel> channels_;
    ItemRow row_;
    int claimed_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // Bit 0 of the first byte picks layout 4 or 5, and bits 1 to 5 switch the collecting options,
    // so every combination of options is reachable.
    const int layout = (data[0] & 1) != 0 ? 4 : 5;
    OptionSnapshot options;
    options.download = (data[0] & 2) != 0;
    options.zdyzbb = (data[0] & 4) != 0;
    options.sjmx = (data[0] & 8) != 0;
    options.qccx = (data[0] & 16) != 0;
    options.downloadDescPictures = (data[0] & 32) != 0 ? 1 : 0;
    // Created before the run so that PictureFolder names a directory that exists.
    std::filesystem::create_directories(fuzzing::ScratchRunDirectory() / "pictures");

    const std::vector<std::string> answers = fuzzing::Pieces(data + 1, size - 1, kAnswers);
    FuzzRequests requests(answers);
    FuzzSite site(requests, options, layout);
    CollectorWorker(1, site);
    // The worker must report leaving at position 1 and must append no more than one record.
    if (site.left != 1 || site.records.size() > 1)
        std::abort();
    if (site.records.empty())
        return 0;

    // The record goes through the end-of-run cleaning with a log callback that discards messages.
    // It is then packaged for the layout and turned from GBK back into UTF-8 for the strict
    // reader.
    const std::string cleaned =
        CleanPackageBody(site.records.front(), CleanVariant::EndOfRun, options, [](const std::string&) {});
    const std::string text = GbkToUtf8(PackageBytes(cleaned, layout));
    const strict_csv::Table table = strict_csv::Parse(text);
    if (!table.error.empty())
        std::abort();
    const auto& records = table.lines;
    // A layout 4 package starts with one header line and a layout 5 package with three. Exactly
    // one data line must follow, with ColumnCount(layout) fields.
    const std::size_t header = layout == 4 ? 1 : 3;
    if (records.size() != header + 1 || static_cast<int>(records[header].size()) != ColumnCount(layout))
        std::abort();
    return 0;
}
