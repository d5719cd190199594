/*
 * Finds the run directory and reads endpoints.ini: the [endpoints] section fills an Endpoints
 * value, and the [limits] section feeds settings that are set process-wide. kEndpointKeys pairs
 * each key name with a pointer to a member, so one loop fills every address field. Size, cookie,
 * time and work limits start from their current getter values, which a valid number from the file
 * replaces before the matching setter stores them. Pacing starts from a default-constructed
 * PacingSettings, so for pacing a missing key means the default, not the previous value.
 */
#include "settings/endpoints.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform.h"
#include "settings/ini_file.h"
#include "web/limits.h"
#include "web/pacing.h"

namespace tallowin {

namespace {

// `endpoints.*entry.field` uses the member pointer to pick which string a key fills.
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

// A positive decimal count, or `fallback`.
std::size_t ByteCount(const std::string& text, std::size_t fallback) {
    // from_chars must consume the whole text, so "12kb", "", "-1", a number past the size_t range
    // and "0" all give `fallback`.
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0 ? value : fallback;
}

// A decimal count from 0, or `fallback`.
std::size_t CountFromZero(const std::string& text, std::size_t fallback) {
    // The same as ByteCount, except that "0" is accepted.
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

// Requests per second: a positive decimal ("0.5", "3"); anything else leaves the cap off.
double RequestRate(const std::string& text) {
    // "0.5" gives 0.5. "inf" parses but fails isfinite; negative, zero, empty or trailing text
    // gives 0, which means no cap.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0 && std::isfinite(value) ? value : 0;
}

// BusyRetries is clamped to this: a file value of 50 becomes 20.
constexpr std::size_t kMostBusyRetries = 20;

}  // namespace

std::string RunDirectory() {
    std::string directory;
    // A TALLOWIN_HOME that is set but empty counts as unset.
    if (const std::optional<std::string> home = EnvironmentText("TALLOWIN_HOME"); home && !home->empty()) {
        directory = *home;
    } else {
        directory = ProgramDirectory();
    }
    // Trailing separators are removed so that EndpointsFilePath's "/options" does not double them;
    // "C:\tools\" becomes "C:\tools". The size check keeps a lone "/".
    while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
        directory.pop_back();
    return directory;
}

std::string EndpointsFilePath(const std::string& runDirectory) {
    return runDirectory + "/options/endpoints.ini";
}

Endpoints LoadEndpoints(const std::string& runDirectory) {
    // A missing file reads as an empty document, so every Get below returns "" and each field and
    // limit keeps its starting value.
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
    limits.maxPictureBytes = ByteCount(file.Get("limits", "MaxPictureBytes"), limits.maxPictureBytes);
    SetSizeLimits(limits);
    CookieLimits cookies = CurrentCookieLimits();
    cookies.perDomain = ByteCount(file.Get("limits", "MaxCookiesPerDomain"), cookies.perDomain);
    cookies.inAll = ByteCount(file.Get("limits", "MaxCookies"), cookies.inAll);
    SetCookieLimits(cookies);
    // The current limit becomes the fallback in whole seconds, because ByteCount works on counts.
    const auto seconds =
        static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::seconds>(CurrentRequestTimeLimit()).count());
    SetRequestTimeLimit(std::chrono::seconds(ByteCount(file.Get("limits", "MaxRequestSeconds"), seconds)));
    WorkLimits work = CurrentWorkLimits();
    work.itemTime = std::chrono::seconds(
        ByteCount(file.Get("limits", "MaxItemSeconds"), static_cast<std::size_t>(work.itemTime.count())));
    work.picturesPerItem = ByteCount(file.Get("limits", "MaxPicturesPerItem"), work.picturesPerItem);
    work.schemaBytes = ByteCount(file.Get("limits", "MaxSchemaBytes"), work.schemaBytes);
    work.schemaMemoryBytes = ByteCount(file.Get("limits", "MaxSchemaMemoryBytes"), work.schemaMemoryBytes);
    work.schemaCacheBytes = ByteCount(file.Get("limits", "MaxSchemaCacheBytes"), work.schemaCacheBytes);
    SetWorkLimits(work);
    PacingSettings pacing;
    pacing.requestsPerSecond = RequestRate(file.Get("limits", "RequestsPerSecondPerHost"));
    // The clamp comes after parsing, so a valid but large count is capped rather than rejected.
    pacing.busyRetries = static_cast<int>(std::min<std::size_t>(
        CountFromZero(file.Get("limits", "BusyRetries"), static_cast<std::size_t>(pacing.busyRetries)),
        kMostBusyRetries));
    pacing.firstBackoff = std::chrono::milliseconds(
        ByteCount(file.Get("limits", "BusyFirstWaitMs"), static_cast<std::size_t>(pacing.firstBackoff.count())));
    pacing.longestBackoff = std::chrono::milliseconds(
        ByteCount(file.Get("limits", "BusyLongestWaitMs"), static_cast<std::size_t>(pacing.longestBackoff.count())));
    // The longest wait is never below the first: a first wait of 500 ms and a longest of 200 ms
    // give a longest of 500 ms.
    pacing.longestBackoff = std::max(pacing.longestBackoff, pacing.firstBackoff);
    SetPacing(pacing);
    return endpoints;
}

}  // namespace tallowin
