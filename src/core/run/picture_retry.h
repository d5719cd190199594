#pragma once
// Fetching a written package's failed pictures again: the list beside the package says which, the pictures go
// into the package's picture folder, and the records whose descriptions named a picture by its online address are
// rewritten to name the file, the package as a whole replaced at once.

#include <functional>
#include <string>
#include <vector>

#include "collector/item_work.h"
#include "collector/picture_failures.h"

namespace tallowin {

struct PictureRetryResult {
    bool done = false;  // the pictures were asked for and the package and list are as they should be
    std::string error;  // why not, one line
    int fetched = 0;    // pictures that came this time
    int recordsRewritten = 0;
    std::vector<FailedPicture> stillFailed;  // with this try's reasons; the list beside the package holds them
};

// The pictures the list beside `csvPath` holds (FailedPicturesPathFor), none when there is no list.
bool ReadFailedPictureList(const std::string& csvPath, FailedPictureList& list, std::string* error = nullptr);

// Fetches every picture of the list beside `csvPath` again through `requests` into the package's own picture folder;
// when any description picture came, rewrites the package file (checked, written whole) with the records naming its
// file; then rewrites the list with what still failed, or removes it. A list that is not this package's (its folder
// line names another package's folder, or it names an item the package does not hold) is refused before any picture
// is fetched. `log` gets lines without time stamp, "\r\n" at the end.
PictureRetryResult RetryFailedPictures(const std::string& csvPath, PageRequests& requests, const Endpoints& endpoints,
                                       const CancelHook& cancel,
                                       const std::function<void(const std::string& line)>& log);

}  // namespace tallowin
