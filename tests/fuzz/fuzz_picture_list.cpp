// The failed-pictures list beside a package, as a seller may have edited it, fetched again into a package that holds
// its items, every picture answered. Whatever the list names, no file and no folder appears outside the package's
// picture folder: only the package and the list stand beside it.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "collector/picture_failures.h"
#include "fuzz_support.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "run/picture_retry.h"

namespace {

using namespace tallowin;
namespace fs = std::filesystem;

// Every address answers with the same small PNG.
class AnyPicture final : public PageRequests {
public:
    std::string Visit(const std::string&, const HttpVisitOptions&) override { return Png(); }
    std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return Png(); }
    std::string XmlVisit(const std::string&, const XmlHttpVisitOptions&) override { return Png(); }

private:
    static std::string Png() { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(400, 'p'); }
};

// Whether `path` is `folder` or lies under it, by name alone.
bool Inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FailedPictureList list;
    if (!ParseFailedPictureList(text, list))
        return 0;

    // Three empty folders above the package, to see a name that climbs out of it.
    const fs::path root = fuzzing::ScratchRunDirectory() / "retry";
    const fs::path packageFolder = root / "a" / "b" / "c";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(packageFolder);
    const fs::path csv = packageFolder / "货品.csv";
    const fs::path pictures = packageFolder / "货品";

    // A package that holds every item the list names, so that the list is taken as this package's.
    std::string body;
    std::set<std::string> numbers;
    for (const FailedPicture& picture : list.pictures) {
        if (!numbers.insert(picture.itemNumber).second)
            continue;
        ItemData item;
        item.title = "宝贝";
        item.num_id = picture.itemNumber;
        item.description = "<img src=\"" + picture.address + "\">";
        body += AssembleRecord(item, list.packageLayout, "detail.tmall.com");
    }
    const std::string package = PackageBytes(body, list.packageLayout);
    fuzzing::WriteBytes(csv, reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    fuzzing::WriteBytes(FailedPicturesPathFor(csv.string()), data, size);

    AnyPicture requests;
    const Endpoints endpoints;
    RetryFailedPictures(csv.string(), requests, endpoints, {}, [](const std::string&) {});

    const std::set<fs::path> beside = {csv, FailedPicturesPathFor(csv.string()), pictures};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::path path = entry.path();
        if (Inside(path, pictures) || beside.count(path) > 0)
            continue;
        if (entry.is_directory() && Inside(packageFolder, path))
            continue;
        std::abort();
    }
    fs::remove_all(root, ignored);
    return 0;
}
