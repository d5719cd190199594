#include "collector/item_work.h"

namespace tallowin {

std::string NetworkRequests::Visit(const std::string& address, const HttpVisitOptions& options) {
    return HttpVisit(address, options);
}

std::string NetworkRequests::VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) {
    return HttpVisitThreaded(address, options);
}

std::string NetworkRequests::XmlVisit(const std::string& address, const XmlHttpVisitOptions& options) {
    return XmlHttpVisit(address, options);
}

}  // namespace tallowin
