#include "settings/endpoints.h"

#include <charconv>
#include <cstdlib>

#include "platform.h"
#include "settings/ini_file.h"
#include "web/limits.h"

namespace tallowin {

namespace {

constexpr struct {
    std::string_view key;
    std::string Endpoints::*field;
} kEndpointKeys[] = {
    {"MakerServiceBase", &Endpoints::MakerServiceBase}, {"ItemProxyHost", &Endpoints::ItemProxyHost},
    {"OpenApiGateway", &Endpoints::OpenApiGateway},     {"DirectItemAddress", &Endpoints::DirectItemAddress},
    {"TaobaoItemHost", &Endpoints::TaobaoItemHost},     {"TmallItemHost", &Endpoints::TmallItemHost},
    {"DetailSkipHost", &Endpoints::DetailSkipHost},     {"MobileDetailHost", &Endpoints::MobileDetailHost},
    {"OpenApiToolsHost", &Endpoints::OpenApiToolsHost}, {"CategoryMirrorHost", &Endpoints::CategoryMirrorHost},
    {"LoginPageUrl", &Endpoints::LoginPageUrl},         {"StartPageUrl", &Endpoints::StartPageUrl},
    {"HelpPageUrl", &Endpoints::HelpPageUrl},           {"FailureHelpUrl", &Endpoints::FailureHelpUrl},
    {"ClientToken", &Endpoints::ClientToken},
};

// A positive decimal byte count, or `fallback`.
std::size_t ByteCount(const std::string& text, std::size_t fallback) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0 ? value : fallback;
}

}  // namespace

std::string RunDirectory() {
    std::string directory;
    if (const char* home = std::getenv("TALLOWIN_HOME"); home && *home) {
        directory = home;
    } else {
        directory = ProgramDirectory();
    }
    while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
        directory.pop_back();
    return directory;
}

std::string EndpointsFilePath(const std::string& runDirectory) {
    return runDirectory + "/options/endpoints.ini";
}

Endpoints LoadEndpoints(const std::string& runDirectory) {
    const IniDocument file = ReadIniFile(EndpointsFilePath(runDirectory));
    Endpoints endpoints;
    for (const auto& entry : kEndpointKeys) {
        // An empty value would leave a marketplace host blank; it keeps the default like a missing key.
        if (std::string value = file.Get("endpoints", entry.key); !value.empty()) {
            endpoints.*entry.field = std::move(value);
        }
    }
    SizeLimits limits = CurrentSizeLimits();
    limits.maxBodyBytes = ByteCount(file.Get("limits", "MaxBodyBytes"), limits.maxBodyBytes);
    limits.maxInflatedBytes = ByteCount(file.Get("limits", "MaxInflatedBytes"), limits.maxInflatedBytes);
    SetSizeLimits(limits);
    endpoints.MaxPictureBytes = ByteCount(file.Get("limits", "MaxPictureBytes"), endpoints.MaxPictureBytes);
    return endpoints;
}

}  // namespace tallowin
