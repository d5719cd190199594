#include "collector/item_work.h"
#include "web/curl_transfer.h"

namespace tallowin {

namespace {

// A request that ends before any transfer (an unusable address) must not report the facts of the one before it.
void ForgetLastAnswer() {
    TransferTally& tally = ThisThreadTransfers();
    tally.lastStatus = TransferStatus::Ok;
    tally.lastContentType.clear();
}

}  // namespace

AnswerFacts NetworkRequests::LastAnswer() const {
    const TransferTally& tally = ThisThreadTransfers();
    return {tally.lastStatus == TransferStatus::TooLarge, tally.lastContentType};
}

std::string NetworkRequests::Visit(const std::string& address, const HttpVisitOptions& options) {
    ForgetLastAnswer();
    return HttpVisit(address, options);
}

std::string NetworkRequests::VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) {
    ForgetLastAnswer();
    return HttpVisitThreaded(address, options);
}

std::string NetworkRequests::XmlVisit(const std::string& address, const XmlHttpVisitOptions& options) {
    ForgetLastAnswer();
    return XmlHttpVisit(address, options);
}

}  // namespace tallowin
