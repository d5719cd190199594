/*
 * Serves the sample market's descriptions and pictures through httplib, first offering each
 * request to MarketState::Delay under its own key. When Delay returns true the handler returns
 * without setting content. Description routes render MarketDescription, or the mobile page list,
 * as UTF-8 or GBK. Picture routes make fake image bytes led by a signature chosen from the path's
 * extension. Flaky, slow, failing and special names get empty, trickled, aborted or odd answers
 * instead.
 */
#include "picture_routes.h"

#include <chrono>
#include <thread>

#include "item_model.h"
#include "market.h"
#include "web/codepage.h"

namespace market {
namespace {

// Served for /pictures/special/blank.gif. The length 49 is passed explicitly because the bytes
// contain zeros that would end a C string early.
const std::string kBlankGif(
    "\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x91\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\x00\x00\x00\x21\xf9"
    "\x04\x01\x00\x00\x02\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x54\x01\x00\x3b",
    49);

// The first bytes that name a type; a zero byte follows, so no filler text reads as an error page.
std::string Signature(const std::string& extension) {
    if (extension == "png")
        return std::string("\x89PNG\r\n\x1A\n", 8);
    if (extension == "gif")
        return "GIF89a";
    if (extension == "bmp")
        return "BM";
    if (extension == "tif")
        return "II*";
    if (extension == "tga")
        return std::string("\0\0\x10\0\0", 5);
    if (extension == "ico")
        return std::string("\0\0\x01\0\x01\0\x20\x20", 8);
    if (extension == "iff")
        return "FORM";
    if (extension == "ani")
        return "RIFF";
    // Anything else, including jpg and a path with no extension, gets the same four bytes Trickle
    // starts with.
    return "\xFF\xD8\xFF\xE0";
}

std::string Extension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string ItemId(const httplib::Request& request) {
    return request.get_param_value("id");
}

void Trickle(MarketState& state, httplib::Response& response) {
    // The deadline is fixed when Trickle is called, from timeoutSeconds read once, not when
    // streaming begins.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(state.timeoutSeconds.load());
    response.set_chunked_content_provider("image/jpeg", [end, &state](std::size_t offset, httplib::DataSink& sink) {
        // httplib passes the count of bytes sent so far as offset. The first call sends the
        // four-byte header, and each later call sends one byte after 50 ms, until the deadline
        // ends the body with done().
        if (offset == 0)
            return sink.write("\xFF\xD8\xFF\xE0", 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (std::chrono::steady_clock::now() >= end) {
            sink.done();
            return true;
        }
        // Returning false when the client is gone or the write fails makes httplib drop the
        // connection.
        if (!sink.is_writable() || !sink.write("x", 1))
            return false;
        // Offset 4 is reached only after the first trickled byte, so each trickling response is
        // counted once.
        if (offset == 4)
            ++state.tricklingPictures;
        return true;
    });
}

// The description services name no charset, as the marketplace's do: items of the current shape get UTF-8, the
// others GBK, as older answers came.
std::string DescriptionBytes(const std::string& itemNumber, const std::string& text) {
    return MarketItemModel(itemNumber).currentSib ? text : tallowin::Utf8ToGbk(text);
}

}  // namespace

std::string MarketPictureBytes(const std::string& path) {
    std::string bytes = Signature(Extension(path));
    // The zero byte ends the signature, and the path then repeats until there are at least 1500
    // bytes. Example: a 24-byte path after the 4-byte default signature gives 5 + 63 × 24 = 1517
    // bytes.
    bytes += '\0';
    while (bytes.size() < 1500)
        bytes += path;
    return bytes;
}

void RegisterPictureRoutes(httplib::Server& server, MarketState& state) {
    server.Get("/cache/wdesc/5.0", [&state](const httplib::Request& request, httplib::Response& response) {
        const std::string id = ItemId(request);
        // wdesc and /desc/tmall share the key "desc:" + id, so one delay set for an item slows
        // both.
        if (state.Delay("desc:" + id, response))
            return;
        response.set_content(DescriptionBytes(id, "var tfsDesc = {tfsContent : '" + MarketDescription(id, state) +
                                                      "',sellerId:'2200001'};"),
                             "application/javascript");
    });
    server.Get("/desc/tmall", [&state](const httplib::Request& request, httplib::Response& response) {
        const std::string id = ItemId(request);
        if (state.Delay("desc:" + id, response))
            return;
        response.set_content(DescriptionBytes(id, "var desc='" + MarketDescription(id, state) + "';"),
                             "application/javascript");
    });
    server.Get("/cache/mdesc/5.0", [&state](const httplib::Request& request, httplib::Response& response) {
        const std::string id = ItemId(request);
        if (state.Delay("mdesc:" + id, response))
            return;
        const std::string host = "//" + state.httpHostPort;
        const std::vector<std::string> p = MarketDescriptionPictures(id);
        // The mobile description is GBK whatever currentSib says. It lists pictures 0 to 3 in
        // order, with a text page between the second and third.
        response.set_content(tallowin::Utf8ToGbk("{\"api\":\"mdesc\",\"data\":{\"pages\":[\"<img size=750x1000>" +
                                                 host + p[0] + "</img>\",\"<img>" + host + p[1] +
                                                 "</img>\",\"<txt>尺码说明 " + id + "</txt>\",\"<img size=750x500>" +
                                                 host + p[2] + "</img>\",\"<img>https:" + host + p[3] + "</img>\"]}}"),
                             "application/json");
    });
    server.Get(R"(/pictures/(main|desc|sku|special)/([^/]+))",
               [&state](const httplib::Request& request, httplib::Response& response) {
                   if (state.Delay(request.path, response))
                       return;
                   const std::string name = request.matches[2];
                   // slow.jpg and fail.jpg are never flaky, so their own behaviour shows on the
                   // first request.
                   const bool flaky = state.flakyPictures && name != "slow.jpg" && name != "fail.jpg";
                   // Branch order matters. Flakiness wins over the timeout fault, and the timeout
                   // fault wins over every name-specific answer below it.
                   if (flaky && state.FirstPictureRequest(request.path)) {
                       response.set_content("", "image/jpeg");
                   } else if (state.FaultFor("pictures") == Fault::Timeout || name == "slow.jpg") {
                       Trickle(state, response);
                   } else if (request.matches[1] != "special" ||
                              (flaky && (name == "blank.gif" || name == "missing.jpg" || name == "empty.jpg"))) {
                       // Ordinary directories get generated bytes, and so do the three special
                       // names when flaky. So after its empty first answer, a flaky blank.gif,
                       // missing.jpg or empty.jpg comes whole rather than as its special answer.
                       response.set_content(MarketPictureBytes(request.path), "image/jpeg");
                   } else if (name == "blank.gif") {
                       response.set_content(kBlankGif, "image/gif");
                   } else if (name == "missing.jpg") {
                       response.status = 404;
                       response.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
                   } else if (name == "empty.jpg") {
                       response.set_content("", "image/jpeg");
                   } else if (name == "fail.jpg") {
                       // A 4096-byte length is promised but the provider fails at once, so the
                       // connection closes without a body.
                       response.set_content_provider(
                           4096, "image/jpeg", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                   } else if (name.ends_with("_odd.jpg") &&
                              request.get_header_value("User-Agent").find("WinHttp") != std::string::npos) {
                       // The picture client gets a type nobody knows; the page client, asked next, a JPEG.
                       response.set_content(std::string("\0\0\0\x0CjP  \r\n", 10) + name, "image/jp2");
                   } else {
                       // Unknown special names end here as generated JPEG bytes, and so does
                       // _odd.jpg asked without WinHttp in the User-Agent.
                       response.set_content(MarketPictureBytes(request.path), "image/jpeg");
                   }
               });
}

}  // namespace market
