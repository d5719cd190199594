#pragma once
// The sample market's descriptions and pictures.
//
//   GET /cache/wdesc/5.0?id=N      desktop description:  ... tfsContent : '<description>', ...
//   GET /cache/mdesc/5.0?id=N      mobile description:   {"data":{"pages":["<img size=..>//..</img>", ...]}}
//   GET /desc/tmall?id=N           the Tmall description address ("descUrl" of the page): var desc='...';
//   GET /pictures/main|desc|sku/F  a picture whose type follows the extension of F: jpg png gif bmp tif tga ico iff
//                                  ani (the signatures ImageTypeOf knows)
//   GET /pictures/special/F        blank.gif (the 1x1 GIF), missing.jpg (a "404" page), empty.jpg (no bytes),
//                                  N_odd.jpg (an unknown type to the picture client, a JPEG to the page client),
//                                  slow.jpg (trickles for MarketState::timeoutSeconds), fail.jpg (connection reset)
//
// Every item has 5 main pictures and 4 description pictures, which the mobile description shows again; some
// items use the special pictures, and one of them shows the same picture twice. Faults: SetFault(path, ...) for
// one picture, SetFault("pictures", Fault::Timeout) makes every picture trickle. Flaky pictures
// (MarketOptions::flakyPictures) come empty the first time each is asked and whole afterwards.

#include <string>
#include <vector>

#include "item_model.h"

namespace market {

inline constexpr int kMainPictureCount = 5;

// Paths on the market ("/pictures/...") of the item's main and description pictures, in page order.
std::vector<std::string> MarketMainPictures(const std::string& itemNumber);
std::vector<std::string> MarketDescriptionPictures(const std::string& itemNumber);
// The bytes the market serves for a picture path to a page client.
std::string MarketPictureBytes(const std::string& path);
// The description as its service writes it, and the subtitle as the page writes it.
std::string MarketDescription(const std::string& itemNumber, const MarketState& state);
std::string MarketSubtitle(const std::string& itemNumber);

}  // namespace market
