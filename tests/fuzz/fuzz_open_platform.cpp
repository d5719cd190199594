// The open platform's XML answer read on its own. Any bytes read without a fault into values no larger than the
// answer; nothing is ever expanded from an entity, declared or not; and an answer called whole has its item and
// its response closed, so an answer cut anywhere before their ends is never taken as whole.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/open_platform.h"
#include "fuzz_support.h"

namespace {

using namespace tallowin;

constexpr std::string_view kMarker = "ENTITYTEXT";

std::size_t ValueBytes(const OpenPlatformItem& item) {
    std::size_t bytes = item.title.size() + item.cid.size() + item.price.size() + item.num.size() + item.state.size() +
                        item.city.size() + item.propertyAlias.size() + item.description.size() +
                        item.wirelessDescription.size() + item.approveStatus.size();
    for (const OpenPlatformProperty& p : item.properties)
        bytes += p.pid.size() + p.vid.size() + p.name.size() + p.value.size();
    for (const OpenPlatformSku& sku : item.skus)
        bytes += sku.properties.size() + sku.price.size() + sku.quantity.size();
    for (const std::string& picture : item.pictures)
        bytes += picture.size();
    for (const OpenPlatformSalePicture& picture : item.salePictures)
        bytes += picture.properties.size() + picture.url.size();
    return bytes;
}

bool Holds(const OpenPlatformItem& item, std::string_view text) {
    const auto in = [text](const std::string& value) { return value.find(text) != std::string::npos; };
    if (in(item.title) || in(item.description) || in(item.wirelessDescription) || in(item.propertyAlias) ||
        in(item.price) || in(item.num) || in(item.state) || in(item.city))
        return true;
    for (const OpenPlatformProperty& p : item.properties) {
        if (in(p.name) || in(p.value))
            return true;
    }
    for (const OpenPlatformSku& sku : item.skus) {
        if (in(sku.properties) || in(sku.price) || in(sku.quantity))
            return true;
    }
    return false;
}

// The answer's text kept as text: no markup, no entity of its own.
std::string AsText(std::string piece) {
    std::string text;
    for (const char c : piece) {
        if (c == '<')
            text += "&lt;";
        else if (c == '&')
            text += "&amp;";
        else
            text += c;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Bytes from anywhere: what is read is bounded by what came (an entity reference only ever shrinks).
    if (const std::optional<OpenPlatformAnswer> any = ReadOpenPlatformAnswer(bytes)) {
        if (any->item) {
            if (ValueBytes(*any->item) > size)
                std::abort();
            if (any->item->whole && (bytes.find("</item>") == std::string_view::npos ||
                                     bytes.find("</item_get_response>") == std::string_view::npos))
                std::abort();
        }
    }

    // An answer of the gateway's shape around the pieces, with an entity declared and used, then cut.
    if (size < 1)
        return 0;
    const std::vector<std::string> pieces = fuzzing::Pieces(data + 1, size - 1, 5);
    for (const std::string& piece : pieces) {
        if (piece.find(kMarker) != std::string::npos)
            return 0;
    }
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE item_get_response [<!ENTITY e \"" +
        std::string(kMarker) + "\">]>\n<item_get_response><item><title>" + AsText(pieces[0]) +
        " &e;</title><cid>50010850</cid><price>" + AsText(pieces[1]) +
        "</price><num>9</num><props_name>1:2:" + AsText(pieces[2]) +
        ":&e;;</props_name><skus><sku><properties>1:2</properties><price>9.00</price>" +
        "<quantity>3</quantity></sku><sku><properties>" + AsText(pieces[3]) + "</properties></sku></skus><desc>" +
        AsText(pieces[4]) + "&e;</desc><wireless_desc>&lt;p&gt;</wireless_desc></item></item_get_response>";
    const std::optional<OpenPlatformAnswer> read = ReadOpenPlatformAnswer(answer);
    if (!read || !read->item || !read->item->whole || Holds(*read->item, kMarker))
        std::abort();
    const std::size_t itemEnd = answer.rfind("</item>");
    const std::size_t cut = static_cast<std::size_t>(data[0]) * answer.size() / 256;
    if (cut < itemEnd) {
        const std::optional<OpenPlatformAnswer> part = ReadOpenPlatformAnswer(std::string_view(answer).substr(0, cut));
        if (part && part->item && (part->item->whole || Holds(*part->item, kMarker)))
            std::abort();
    }
    return 0;
}
