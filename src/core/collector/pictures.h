#pragma once
// The item's main, description and sale-property pictures, written to the picture folder.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "collector/item_work.h"
#include "collector/picture_failures.h"

namespace tallowin {

// No picture request, however slowly its bytes trickle in, holds a worker longer than this.
inline constexpr std::chrono::seconds kPictureTimeLimit{60};

void DownloadPictures(ItemWork& item, StageContext& context);

// What a description picture's address ("http://" left out) becomes in the description.
struct AddressReplacement {
    std::string address;
    std::string replacement;
};

// Every occurrence of "http://" + an address of `replacements` in `text`, letter case ignored, replaced by its
// replacement in one pass, however many addresses there are. Where two addresses start at one place the one
// listed first wins, as when each address is replaced in turn.
std::string ReplacePictureAddresses(std::string_view text, const std::vector<AddressReplacement>& replacements);

// A failed picture fetched again into the picture folder of `context`: a main or sale-property picture over its
// .tbi file, a description picture into its item folder under the name a run gives it.
struct PictureAgain {
    bool fetched = false;
    std::string failure;    // why not, when not
    std::string address;    // description pictures: the address as the description holds it, "http://" left out
    std::string reference;  // description pictures: what the description names it by now
};
PictureAgain FetchPictureAgain(const FailedPicture& failed, StageContext& context);

}  // namespace tallowin
