/*
 * Wraps the web layer's three request calls for the collecting stages and reports the thread's
 * last transfer as AnswerFacts. Each request first clears the thread's transfer record, so
 * LastAnswer, read afterwards on the same thread, describes only that request.
 */
#include "collector/item_work.h"
#include "web/curl_transfer.h"

namespace tallowin {

namespace {

// A request that ends before any transfer (an unusable address) must not report the facts of the one before it.
void ForgetLastAnswer() {
    TransferTally& tally = ThisThreadTransfers();
    tally.lastStatus = TransferStatus::Ok;
    tally.lastHttpStatus = 0;
    tally.lastContentType.clear();
}

}  // namespace

AnswerFacts NetworkRequests::LastAnswer() const {
    const TransferTally& tally = ThisThreadTransfers();
    // cut is set only for a size-limit refusal. failure stays empty for an Ok transfer below
    // status 400, and for TooLarge, which cut already reports.
    AnswerFacts facts{tally.lastStatus == TransferStatus::TooLarge, tally.lastContentType};
    if (tally.lastStatus == TransferStatus::TimedOut)
        facts.failure = "请求超时";
    else if (tally.lastStatus == TransferStatus::Failed)
        facts.failure = "没有得到回答";
    else if (tally.lastStatus == TransferStatus::Ok && tally.lastHttpStatus >= 400)
        facts.failure = "回答是错误 " + std::to_string(tally.lastHttpStatus);
    return facts;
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
