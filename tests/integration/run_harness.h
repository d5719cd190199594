#pragma once
// Drives collection runs through the core against the sample market, with a host that records what a window
// would show.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channels.h"
#include "item_routes.h"
#include "market.h"
#include "run/collection_run.h"
#include "support.h"
#include "web/codepage.h"

namespace run_testing {

class RecordingHost final : public tallowin::RunHost {
public:
    void Log(const std::string& line) override {
        std::lock_guard lock(mutex_);
        EXPECT_FALSE(ended_) << "log after the end: " << line;
        logs_.push_back(line);
    }
    void SelectRow(int row) override {
        std::lock_guard lock(mutex_);
        EXPECT_FALSE(ended_) << "selection after the end";
        selected_.push_back(row);
    }
    void RunBlocked(const tallowin::BlockNotice& notice) override {
        std::lock_guard lock(mutex_);
        EXPECT_FALSE(ended_) << "a block after the end";
        blocks_.push_back(notice);
        changed_.notify_all();
    }
    // Waits until `count` block notices have come.
    bool WaitBlocked(std::size_t count = 1, std::chrono::seconds limit = std::chrono::seconds(120)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this, count] { return blocks_.size() >= count; });
    }
    std::vector<tallowin::BlockNotice> Blocks() const {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    void RunEnded(const tallowin::RunReport& report) override {
        std::lock_guard lock(mutex_);
        EXPECT_FALSE(ended_) << "the end reported twice";
        ended_ = true;
        report_ = report;
        changed_.notify_all();
    }
    bool WaitEnded(std::chrono::seconds limit = std::chrono::seconds(180)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return ended_; });
    }
    std::vector<std::string> Logs() const {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    std::vector<int> Selected() const {
        std::lock_guard lock(mutex_);
        return selected_;
    }
    tallowin::RunReport Report() const {
        std::lock_guard lock(mutex_);
        return report_;
    }
    int LogCount() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(logs_.size());
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> logs_;
    std::vector<int> selected_;
    std::vector<tallowin::BlockNotice> blocks_;
    tallowin::RunReport report_;
    bool ended_ = false;
};

inline std::vector<tallowin::ItemDataChannel> MarketChannelList() {
    std::vector<tallowin::ItemDataChannel> channels;
    for (const auto& [key, secret] : market::MarketChannels())
        channels.push_back({key, secret});
    return channels;
}

// The market's channel of one kind: 0 the open platform, 1 the item proxy, 2 the direct channel.
inline std::vector<tallowin::ItemDataChannel> MarketChannel(std::size_t index) {
    return {MarketChannelList().at(index)};
}

inline std::vector<tallowin::ItemRow> Rows(int count, long long first = 610000000000LL) {
    std::vector<tallowin::ItemRow> rows;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(first + i);
        rows.push_back({"列表标题" + std::to_string(i), "", "http://item/item.htm?id=" + id, id});
    }
    return rows;
}

// A market and a folder; one run at a time.
class RunFixture {
public:
    explicit RunFixture(int latencyMs = 0) {
        market::MarketOptions options;
        options.latencyMs = latencyMs;
        Serve(std::make_unique<market::SampleMarket>(options));
    }

    // Starts `market` in place of the fixture's own and trusts its HTTPS port (the dynamic data comes over TLS).
    void Serve(std::unique_ptr<market::SampleMarket> market) {
        server = std::move(market);
        started = server->Start();
        trust.emplace("TALLOWIN_CA_FILE", server->CaFile());
    }

    // Serves `other`'s market, which it hands over: a second run against the same market (and the same picture
    // addresses) with a host of its own.
    void ServeSame(RunFixture& other) {
        server = std::move(other.server);
        started = other.started;
        trust.emplace("TALLOWIN_CA_FILE", server->CaFile());
    }

    // `requests`: the run's page requests (they must outlive it); null: the network.
    std::unique_ptr<tallowin::CollectionRun> Start(const std::vector<tallowin::ItemRow>& rows, int layout = 5,
                                                   tallowin::PageRequests* requests = nullptr) {
        tallowin::OptionSnapshot snapshot;
        snapshot.packageLayout = layout;
        options.Publish(snapshot);
        tallowin::RunSetup setup;
        setup.rows = rows;
        setup.channels = channels.empty() ? MarketChannelList() : channels;
        setup.endpoints = server->Endpoints();
        setup.options = &options;
        setup.path.outputFolder = folder.str() + "/";
        setup.path.packageName = "items";
        setup.path.csvPath = folder.str() + "/items.csv";
        setup.requests = requests;
        // The default markers, without a file in the tests' run directory: no market page may match one.
        setup.blockers = tallowin::ParseBlockMarkers(tallowin::kDefaultBlockersText);
        auto run = std::make_unique<tallowin::CollectionRun>(setup, host);
        run->Start();
        return run;
    }

    std::string CsvText() const {
        return tallowin::GbkToUtf8(testing_support::ReadFileBytes(folder.path() / "items.csv"));
    }

    std::unique_ptr<market::SampleMarket> server;
    bool started = false;
    std::vector<tallowin::ItemDataChannel> channels;  // empty: the market's whole list
    std::optional<testing_support::ScopedEnv> trust;
    tallowin::SharedOptions options;
    testing_support::TempDir folder;
    RecordingHost host;
};

// Records of a package text after its header: each a list of fields (quotes removed, "" made one quote).
inline std::vector<std::vector<std::string>> ParseRecords(const std::string& text, int headerLines) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    int lineNumber = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields.push_back(field);
            field.clear();
            if (++lineNumber > headerLines)
                records.push_back(fields);
            fields.clear();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(fields.empty() && field.empty()) << "the file ends with a line break";
    return records;
}

// How the package shows a market item's title: GBK cannot hold every character.
inline std::string TitleInPackage(const std::string& itemNumber) {
    return tallowin::GbkToUtf8(tallowin::Utf8ToGbk(market::MarketItemTitle(itemNumber)));
}

inline int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    int count = 0;
    for (const std::string& line : lines)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// The network, with the item-data answers of some items changed on their way in: a stand-in for a channel that
// answers otherwise than the market. The open platform's request names its item as "num_iid=".
class RewrittenAnswers final : public tallowin::PageRequests {
public:
    using Change = std::function<std::string(std::string answer)>;
    void Rewrite(const std::string& itemNumber, Change change) { rewrites_[itemNumber] = std::move(change); }

    tallowin::AnswerFacts LastAnswer() const override { return network_.LastAnswer(); }
    std::string Visit(const std::string& address, const tallowin::HttpVisitOptions& options) override {
        std::string answer = network_.Visit(address, options);
        for (const auto& [item, rewrite] : rewrites_) {
            if (address.find("num_iid=" + item) != std::string::npos)
                return rewrite(std::move(answer));
        }
        return answer;
    }
    std::string VisitThreaded(const std::string& address, const tallowin::HttpVisitThreadedOptions& options) override {
        return network_.VisitThreaded(address, options);
    }
    std::string XmlVisit(const std::string& address, const tallowin::XmlHttpVisitOptions& options) override {
        return network_.XmlVisit(address, options);
    }

private:
    tallowin::NetworkRequests network_;
    std::map<std::string, Change> rewrites_;  // set before the run starts; read by the workers only
};

// An open-platform answer whose title comes first (as some gateways write it), cut in the middle of its SKUs: the
// HTTP answer is whole, the XML is not.
inline std::string CutInItsSkus(std::string xml) {
    const std::size_t titleAt = xml.find("<title>");
    const std::size_t titleEnd = xml.find("</title>");
    if (titleAt != std::string::npos && titleEnd != std::string::npos) {
        const std::string title = xml.substr(titleAt, titleEnd + 8 - titleAt);
        xml.erase(titleAt, title.size());
        xml.insert(xml.find("<item>") + 6, title);
    }
    const std::size_t skus = xml.find("<skus>");
    const std::size_t end = xml.find("</skus>");
    return skus == std::string::npos || end == std::string::npos ? xml.substr(0, xml.size() / 2)
                                                                 : xml.substr(0, skus + (end - skus) / 2);
}

// The first element `name` of an XML answer taken out whole (the item's own, which comes before its SKUs' ones).
inline std::string WithoutElement(std::string xml, const std::string& name) {
    const std::size_t at = xml.find("<" + name + ">");
    const std::size_t end = xml.find("</" + name + ">", at);
    if (at != std::string::npos && end != std::string::npos)
        xml.erase(at, end + name.size() + 3 - at);
    return xml;
}

// A package file that cannot be written (a full disk).
class RefusingSink final : public tallowin::PackageSink {
public:
    bool Write(std::string_view, std::string* error) override {
        *error = "磁盘已满";
        return false;
    }
};

}  // namespace run_testing
