#pragma once
// Every remote address the program talks to, read from run directory + "options/endpoints.ini",
// section [endpoints]. Hosts may carry a port ("127.0.0.1:8123").

#include <cstddef>
#include <string>

namespace tallowin {

struct Endpoints {
    std::string MakerServiceBase;   // full base address ending in "/"; no default
    std::string ItemProxyHost;      // no default
    std::string OpenApiGateway;     // full address; no default
    std::string DirectItemAddress;  // the "88" channel address; the item number is appended; no default
    std::string TaobaoItemHost = "item.taobao.com";
    std::string TmallItemHost = "detail.tmall.com";
    std::string DetailSkipHost = "detailskip.taobao.com";
    std::string MobileDetailHost = "hws.m.taobao.com";
    std::string OpenApiToolsHost = "open.taobao.com";
    std::string CategoryMirrorHost;  // no default
    std::string LoginPageUrl = "https://login.taobao.com/member/login.jhtml";
    std::string StartPageUrl;  // no default: the panel stays empty
    std::string HelpPageUrl;
    std::string FailureHelpUrl;
    // Who asks the configuration service for the channel list ("un=" parameter). Not a secret: it names the
    // product and version, so the service can answer per release; a site may set its own.
    std::string ClientToken = "tallowin-361";
};

// The run directory: TALLOWIN_HOME when set, else the folder of the program file. No trailing "/".
std::string RunDirectory();
// run directory + "/options/endpoints.ini"
std::string EndpointsFilePath(const std::string& runDirectory);
// Missing file or keys keep the defaults above. Also applies the [limits] section (SizeLimits, CookieLimits,
// the request time limit): keys MaxBodyBytes, MaxInflatedBytes, MaxCookiesPerDomain, MaxCookies and
// MaxRequestSeconds, positive decimal counts; other values keep the current limit. The work limits (WorkLimits):
// MaxItemSeconds, MaxPicturesPerItem, MaxSchemaBytes, MaxSchemaMemoryBytes and MaxSchemaCacheBytes, likewise. And the
// pacing (PacingSettings): RequestsPerSecondPerHost (a positive decimal; missing or 0: no cap), BusyRetries (0 to 20),
// BusyFirstWaitMs and BusyLongestWaitMs; a missing key takes its default.
Endpoints LoadEndpoints(const std::string& runDirectory);

}  // namespace tallowin
