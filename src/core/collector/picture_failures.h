#pragma once
// The pictures of a package that did not come: a main or sale-property picture whose file holds no picture, or a
// description picture the description still names by its online address. The run keeps them with the records
// (in the journal too), writes them beside the package, and a later retry fetches them again.

#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

struct TransferTally;

enum class PictureKind {
    Main,               // a main picture: its .tbi file in the picture folder
    Sale,               // a sale-property picture: its .tbi file in the picture folder
    Description,        // a picture of the description, which names it by address
    MobileDescription,  // a picture of the mobile description
};

// "主图", "销售属性图", "描述图片", "手机描述图片"
std::string_view PictureKindText(PictureKind kind);

struct FailedPicture {
    std::string itemNumber;
    std::string title;  // the item's title as collected, for the lists
    PictureKind kind = PictureKind::Main;
    // What was asked for: "http:" + address for main and sale-property pictures; for description pictures the
    // address as the description holds it ("http://" + address, "amp;" and all).
    std::string address;
    // Main and sale-property pictures: the file's name without ".tbi", in the picture folder. Description pictures:
    // the item folder's name under the picture folder (empty: the picture folder itself).
    std::string file;
    std::string reason;  // why, in the window's words

    // A main or sale-property picture past the size limit has no entry in the record, so nothing to fetch it into.
    bool Retryable() const {
        return !file.empty() || kind == PictureKind::Description || kind == PictureKind::MobileDescription;
    }

    bool operator==(const FailedPicture&) const = default;
};

// Why a download gave no picture: an empty answer, the blank GIF, a "404" page, too large, or what the request
// came to (`transfer`: the thread's tally after the request, null when unknown).
std::string PictureFailureReason(std::string_view bytes, std::size_t maxBytes, const TransferTally* transfer);

// The list beside a package: csvPath + ".failed-pictures".
std::string FailedPicturesPathFor(const std::string& csvPath);

// What that file holds: the picture folder, the package layout and the pictures. UTF-8, one line each.
struct FailedPictureList {
    std::string pictureFolder;  // outputFolder + packageName of the run that wrote the package
    int packageLayout = 5;
    std::vector<FailedPicture> pictures;
};
std::string FailedPictureListText(const FailedPictureList& list);
// False (with a one-line reason) when the text is not such a list.
bool ParseFailedPictureList(std::string_view text, FailedPictureList& list, std::string* error = nullptr);

// The pictures alone, for a journal entry: one line each, "" for none.
std::string FailedPicturesText(const std::vector<FailedPicture>& pictures);
bool ParseFailedPictures(std::string_view text, std::vector<FailedPicture>& pictures);

}  // namespace tallowin
