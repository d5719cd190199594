#include "package/package_check.h"

namespace tallowin {

PackageCheck CheckPackageBody(const std::string&, int, const std::string&) {
    return {};
}

std::string PackageCheckSummary(const PackageCheck&) {
    return {};
}

}  // namespace tallowin
