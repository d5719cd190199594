/*
 * Integration tests for the four request functions of web/http.h, run against a local raw server
 * that records every request it receives and replies with scripted bytes. Serve and Answer build
 * that server and its replies. AllOperations puts all four functions behind one signature so a
 * test can loop over them. CheckRequests compares the request line, the ordered header lines and
 * the body the server saw with expected text. The Http fixture clears the cookie jar before and
 * after each test and resets the size limits afterwards, because both persist between calls.
 */
#include "web/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_http_server.h"
#include "web/cookie_jar.h"
#include "web/limits.h"

namespace tallowin {
namespace {

using testing_support::RawAnswer;
using testing_support::RawHttpServer;
using testing_support::RawReply;
using testing_support::RequestBody;
using testing_support::RequestHeaderLines;
using testing_support::RequestLine;

// Default header lines the functions are expected to send, compared byte for byte. Any change to a
// function's built-in text must be matched here.
const std::string kVisitAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
const std::string kThreadedAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)";
const std::string kObjectAgent = "User-Agent: Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";
const std::string kVisitAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
const std::string kThreadedAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
const std::string kExAccept =
    "Accept: image/jpeg, application/x-ms-application, image/gif, application/xaml+xml, image/pjpeg, "
    "application/x-ms-xbap, application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*";
// Added after the other lines when a POST carries data, and by the picture request even on GET.
const std::string kFormType = "Content-Type: application/x-www-form-urlencoded";

// EXPECT_TRUE only records a failed Start and still returns the server, so the test goes on and
// its later checks fail on their own.
std::unique_ptr<RawHttpServer> Serve(RawHttpServer::Handler handler) {
    auto server = std::make_unique<RawHttpServer>(std::move(handler));
    EXPECT_TRUE(server->Start());
    return server;
}

// Fills only the raw text of the reply and leaves the other RawReply fields at their defaults, so
// the server answers once in the normal way.
RawReply Answer(int status, const std::vector<std::string>& lines, const std::string& body) {
    return {RawAnswer(status, lines, body)};
}

// Each of the four requests with an address, a time-out and a cancel hook.
struct Operation {
    const char* name;
    // Returns the body text. In these tests it is empty whenever a request fails, is refused or is
    // cancelled.
    std::function<std::string(const std::string& address, int timeoutSeconds, CancelHook cancel)> run;
};

// Later tests depend on this order: TimeOutsEndSilentServers lines up its expected results and
// time-outs by index, and AnOverallLimitEndsAnswersThatTrickleIn picks indexes 2 and 3 for the two
// XML requests.
std::vector<Operation> AllOperations() {
    return {
        {"HttpVisit",
         [](const std::string& address, int timeout, CancelHook cancel) {
             HttpVisitOptions options;
             options.timeoutSeconds = timeout;
             options.cancel = std::move(cancel);
             return HttpVisit(address, options);
         }},
        {"HttpVisitThreaded",
         [](const std::string& address, int timeout, CancelHook cancel) {
             HttpVisitThreadedOptions options;
             options.timeoutSeconds = timeout;
             options.cancel = std::move(cancel);
             return HttpVisitThreaded(address, options);
         }},
        {"XmlHttpVisit",
         [](const std::string& address, int timeout, CancelHook cancel) {
             XmlHttpVisitOptions options;
             options.timeoutSeconds = timeout;
             options.cancel = std::move(cancel);
             return XmlHttpVisit(address, options);
         }},
        {"XmlHttpVisitEx",
         [](const std::string& address, int timeout, CancelHook cancel) {
             // XmlHttpVisitEx receives a local copy, so whatever it does to its address argument
             // stays inside this lambda.
             std::string inOut = address;
             XmlHttpVisitExOptions options;
             options.timeoutSeconds = timeout;
             options.cancel = std::move(cancel);
             return XmlHttpVisitEx(inOut, options);
         }},
    };
}

class Http : public ::testing::Test {
protected:
    void SetUp() override { ClearCookieJar(); }
    void TearDown() override {
        ClearCookieJar();
        // Restores the default limits after BadAddressesAndBrokenAnswersGiveEmptyResults lowers
        // them, so later tests are not cut short.
        SetSizeLimits({});
    }
};

// One request and what the server must have received: the request line, every header line in order ("@"
// stands for host:port) and the body.
struct RequestCase {
    const char* name;
    std::function<std::string(const std::string& hostPort)> call;
    std::string requestLine;
    std::vector<std::string> headerLines;
    std::string body;
};

// One server answers "fine" to every case. Each case must cause exactly one request, otherwise
// LastRequest would describe the wrong call.
void CheckRequests(const std::vector<RequestCase>& cases) {
    auto server = Serve([](const std::string&) { return Answer(200, {}, "fine"); });
    const std::string hostPort = "127.0.0.1:" + std::to_string(server->Port());
    auto expand = [&hostPort](std::string text) {
        // The search resumes after the inserted text, so a replacement is never scanned again.
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + hostPort.size())) {
            text.replace(at, 1, hostPort);
        }
        return text;
    };
    for (const RequestCase& c : cases) {
        // Counting requests before the call shows that a case sent exactly one request. A redirect
        // or a retry would give before + 2, and the ASSERT then stops before a stale request is
        // compared.
        const std::size_t before = server->Requests().size();
        EXPECT_EQ(c.call(hostPort), "fine") << c.name;
        ASSERT_EQ(server->Requests().size(), before + 1) << c.name;
        const std::string request = server->LastRequest();
        EXPECT_EQ(RequestLine(request), expand(c.requestLine)) << c.name;
        std::vector<std::string> expected;
        for (const std::string& line : c.headerLines)
            expected.push_back(expand(line));
        EXPECT_EQ(RequestHeaderLines(request), expected) << c.name;
        EXPECT_EQ(RequestBody(request), c.body) << c.name;
    }
}

TEST_F(Http, VisitSendsItsHeaderBlockInOrder) {
    // The options are captured by value, so each case's options are fixed when the list is built.
    // The path is appended to the host and port without a scheme.
    auto visit = [](std::string path, HttpVisitOptions options) {
        return [path, options](const std::string& hostPort) { return HttpVisit(hostPort + path, options); };
    };
    // Starts from default options and applies one change, so each case states only what differs.
    auto with = [](auto change) {
        HttpVisitOptions options;
        change(options);
        return options;
    };
    CheckRequests({
        {"plain GET without the scheme",
         visit("/p?q=1", {}),
         "GET /p?q=1 HTTP/1.1",
         {"Host: @", kVisitAgent, kVisitAccept, "Referer: @/p?q=1", "Accept-Language: zh-cn"},
         ""},
        {"no path asks for /",
         [](const std::string& hp) { return HttpVisit("http://" + hp); },
         "GET / HTTP/1.1",
         {"Host: @", kVisitAgent, kVisitAccept, "Referer: http://@", "Accept-Language: zh-cn"},
         ""},
        {"caller lines keep their values in any letter case",
         visit("/a", with([](auto& o) { o.extraHeaders = "accept: text/html\r\nREFERER: x\r\n"; })),
         "GET /a HTTP/1.1",
         {"Host: @", kVisitAgent, "accept: text/html", "REFERER: x", "Accept-Language: zh-cn"},
         ""},
        {"a caller language line suppresses zh-cn",
         visit("/a", with([](auto& o) { o.extraHeaders = "Accept-Language: en\r\n"; })),
         "GET /a HTTP/1.1",
         {"Host: @", kVisitAgent, "Accept-Language: en", kVisitAccept, "Referer: @/a"},
         ""},
        {"own cookies go on one line",
         visit("/a", with([](auto& o) { o.cookies = "a=1; b=2"; })),
         "GET /a HTTP/1.1",
         {"Host: @", kVisitAgent, "Cookie: a=1; b=2", kVisitAccept, "Referer: @/a", "Accept-Language: zh-cn"},
         ""},
        {"POST with a form",
         visit("/f", with([](auto& o) {
                   // A lowercase method still produces a "POST" request line. Content-Length 7 is
                   // the size of "x=1&y=2".
                   o.method = "post";
                   o.postData = "x=1&y=2";
               })),
         "POST /f HTTP/1.1",
         {"Host: @", kVisitAgent, kVisitAccept, "Referer: @/f", "Accept-Language: zh-cn", kFormType,
          "Content-Length: 7"},
         "x=1&y=2"},
        {"POST keeps the caller's type",
         visit("/f", with([](auto& o) {
                   o.method = "POST";
                   o.postData = "{}";
                   // A caller's Content-Type replaces the form type and moves to just after the
                   // agent. Content-Length 2 is the size of "{}".
                   o.extraHeaders = "Content-Type: text/json\r\n";
               })),
         "POST /f HTTP/1.1",
         {"Host: @", kVisitAgent, "Content-Type: text/json", kVisitAccept, "Referer: @/f", "Accept-Language: zh-cn",
          "Content-Length: 2"},
         "{}"},
        {"POST without data sends no body lines",
         visit("/f", with([](auto& o) { o.method = "POST"; })),
         "POST /f HTTP/1.1",
         {"Host: @", kVisitAgent, kVisitAccept, "Referer: @/f", "Accept-Language: zh-cn"},
         ""},
    });
}

TEST_F(Http, ThreadedSendsItsHeaderBlockInOrder) {
    auto threaded = [](std::string path, auto change) {
        return [path, change](const std::string& hostPort) {
            HttpVisitThreadedOptions options;
            change(options);
            return HttpVisitThreaded(hostPort + path, options);
        };
    };
    // A caller's Accept-Language also removes the default Accept line. Caller text that lacks a
    // final CRLF is joined directly onto the next default line. Cookies always come after every
    // other line.
    CheckRequests({
        {"plain GET",
         threaded("/p", [](auto&) {}),
         "GET /p HTTP/1.1",
         {"Host: @", kThreadedAgent, kThreadedAccept, "Referer: http://@/p", "Accept-Language: zh-cn"},
         ""},
        {"a language line also counts as Accept",
         threaded("/p", [](auto& o) { o.extraHeaders = "Accept-Language: en\r\n"; }),
         "GET /p HTTP/1.1",
         {"Host: @", kThreadedAgent, "Accept-Language: en", "Referer: http://@/p"},
         ""},
        {"a block without a final line break is glued",
         threaded("/p", [](auto& o) { o.extraHeaders = "X-A: 1"; }),
         "GET /p HTTP/1.1",
         {"Host: @", kThreadedAgent, "X-A: 1" + kThreadedAccept, "Referer: http://@/p", "Accept-Language: zh-cn"},
         ""},
        {"the caller's agent is the agent",
         threaded("/p", [](auto& o) { o.extraHeaders = "User-Agent: Test/1\r\nReferer: r\r\n"; }),
         "GET /p HTTP/1.1",
         {"Host: @", "User-Agent: Test/1", "Referer: r", kThreadedAccept, "Accept-Language: zh-cn"},
         ""},
        {"GET cookies come last",
         threaded("/p", [](auto& o) { o.cookies = "c=1"; }),
         "GET /p HTTP/1.1",
         {"Host: @", kThreadedAgent, kThreadedAccept, "Referer: http://@/p", "Accept-Language: zh-cn", "Cookie: c=1"},
         ""},
        {"POST with data",
         threaded("/p",
                  [](auto& o) {
                      // For this request the method is a number: 1 produces a POST. Content-Length
                      // 3 is the size of "k=v".
                      o.method = 1;
                      o.postData = "k=v";
                      o.cookies = "c=1";
                  }),
         "POST /p HTTP/1.1",
         {"Host: @", kThreadedAgent, kThreadedAccept, "Referer: http://@/p", "Accept-Language: zh-cn", kFormType,
          "Content-Length: 3", "Cookie: c=1"},
         "k=v"},
        {"POST without data adds none of its lines",
         threaded("/p",
                  [](auto& o) {
                      // A POST without data drops the Cookie line along with the form type and
                      // length lines, even though cookies are set.
                      o.method = 1;
                      o.cookies = "c=1";
                  }),
         "POST /p HTTP/1.1",
         {"Host: @", kThreadedAgent, kThreadedAccept, "Referer: http://@/p", "Accept-Language: zh-cn"},
         ""},
    });
}

TEST_F(Http, XmlRequestsSendTheirHeadersInOrder) {
    // This jar entry is stored under another address. In the expected lines it appears only in the
    // XmlHttpVisitEx Cookie lines, ahead of the caller's own cookies.
    SetCookieFor("http://0.1", "jar", "1");
    CheckRequests({
        {"picture request",
         [](const std::string& hp) {
             XmlHttpVisitOptions options;
             options.cookies = "p=1";
             // The picture request sends "Referrer" spelled as it stands, the address itself as
             // its value, the form type even on GET, and its cookies last.
             return XmlHttpVisit("http://" + hp + "/pic.jpg", options);
         },
         "GET /pic.jpg HTTP/1.1",
         {"Host: @", kObjectAgent, "Referrer: http://@/pic.jpg", kVisitAccept, "Accept-Language: zh-cn", kFormType,
          "Cookie: p=1"},
         ""},
        {"picture request with a referrer, POST",
         [](const std::string& hp) {
             XmlHttpVisitOptions options;
             options.method = "POST";
             options.postData = "a=b";
             // A given referrer replaces the address in that line. No Cookie line appears because
             // this case sets no cookies.
             options.referrer = "http://ref/";
             return XmlHttpVisit("http://" + hp + "/pic.jpg", options);
         },
         "POST /pic.jpg HTTP/1.1",
         {"Host: @", kObjectAgent, "Referrer: http://ref/", kVisitAccept, "Accept-Language: zh-cn", kFormType,
          "Content-Length: 3"},
         "a=b"},
        {"second try with the default block and the jar",
         [](const std::string& hp) {
             // With no header text of its own, XmlHttpVisitEx sends its default block in this
             // order: Cookie, Referer, Accept-Language, agent, Accept, form type. Each cookie is
             // followed by ";".
             std::string address = hp + "/item";
             XmlHttpVisitExOptions options;
             options.cookies = "own=2";
             return XmlHttpVisitEx(address, options);
         },
         "GET /item HTTP/1.1",
         {"Host: @", "Cookie: jar=1; own=2;", "Referer: http://@/item", "Accept-Language: zh-cn",
          "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)", kExAccept, kFormType},
         ""},
        {"second try with one header of its own, POST bytes; the jar kept the first try's cookie",
         [](const std::string& hp) {
             // "own=2" is not set in this case. It comes from the previous case through the jar,
             // so the order of the cases matters here.
             std::string address = "http://" + hp + "/item";
             XmlHttpVisitExOptions options;
             options.method = "post";
             // The caller's header text takes the place of the default block. Only the agent,
             // Cookie, this line and Content-Length go out.
             options.extraHeaders = "X-One: 1";
             options.postData = "ignored";
             // postBytes is sent instead of postData. The string is built with an explicit length
             // of 3 so the embedded NUL byte is kept.
             options.postBytes = std::string("a\0b", 3);
             return XmlHttpVisitEx(address, options);
         },
         "POST /item HTTP/1.1",
         {"Host: @", kObjectAgent, "Cookie: jar=1; own=2;", "X-One: 1", "Content-Length: 3"},
         std::string("a\0b", 3)},
    });
}

// Any method other than GET or POST returns an empty result without contacting the server.
TEST_F(Http, MethodsOtherThanGetAndPostAreRefused) {
    auto server = Serve([](const std::string&) { return Answer(200, {}, "fine"); });
    HttpVisitOptions visit;
    visit.method = "PUT";
    EXPECT_EQ(HttpVisit(server->Base(), visit), "");
    XmlHttpVisitOptions xml;
    xml.method = "DELETE";
    EXPECT_EQ(XmlHttpVisit(server->Base(), xml), "");
    std::string address = server->Base();
    XmlHttpVisitExOptions ex;
    ex.method = "put";
    EXPECT_EQ(XmlHttpVisitEx(address, ex), "");
    // XmlHttpVisitEx writes the uppercased method back into the options it was given.
    EXPECT_EQ(ex.method, "PUT");
    EXPECT_TRUE(server->Requests().empty());
}

// Four cookie forms: with a path, with an empty value, without a path, and again with a path.
const std::vector<std::string> kCookieLines = {"Set-Cookie: a=1; path=/", "Set-Cookie: b=; path=/", "Set-Cookie: c=3",
                                               "Set-Cookie: d=4; path=/"};

TEST_F(Http, ReceivedCookieTextsFollowEachRequestsRules) {
    auto server = Serve([](const std::string&) { return Answer(200, kCookieLines, "body"); });
    std::string visited;
    HttpVisitOptions visit;
    visit.receivedCookies = &visited;
    EXPECT_EQ(HttpVisit(server->Base(), visit), "body");
    // HttpVisit keeps only a and d, dropping the empty-valued b and the path-less c, and joins
    // them with "; ".
    EXPECT_EQ(visited, "a=1; d=4");

    std::string threaded;
    HttpVisitThreadedOptions threadedOptions;
    threadedOptions.receivedCookies = &threaded;
    EXPECT_EQ(HttpVisitThreaded(server->Base(), threadedOptions), "body");
    // The threaded request ends every entry with ";" and keeps b. Cookie c adds an empty entry,
    // which gives the ";;".
    EXPECT_EQ(threaded, "a=1;b=;;d=4;");

    std::string appended = "x=0";
    XmlHttpVisitOptions xml;
    xml.receivedCookies = &appended;
    EXPECT_EQ(XmlHttpVisit(server->Base(), xml), "body");
    // XmlHttpVisit appends to text already in the string, using "; " as the separator.
    EXPECT_EQ(appended, "x=0; a=1; d=4");

    std::string address = server->Base();
    std::string received;
    XmlHttpVisitExOptions ex;
    ex.receivedCookies = &received;
    EXPECT_EQ(XmlHttpVisitEx(address, ex), "body");
    // XmlHttpVisitEx writes every entry, each followed by "; ".
    EXPECT_EQ(received, "a=1; b=; ; d=4; ");
    // It also overwrites the options' cookies with the filtered set, each entry ending in ";".
    EXPECT_EQ(ex.cookies, "a=1; d=4;");
}

TEST_F(Http, ResponseHeaderBlocksAndTheirSizeLimit) {
    // A single header of more than 3000 bytes pushes the block past the size limit.
    const std::string big = "X-Big: " + std::string(3000, 'x');
    auto server = Serve([&big](const std::string& request) {
        if (RequestLine(request).find("/big") != std::string::npos) {
            return Answer(200, {big, "Set-Cookie: a=1; path=/"}, "big body");
        }
        return Answer(200, {"Set-Cookie: a=1; path=/"}, "small body");
    });
    std::string smallHead = RawAnswer(200, {"Set-Cookie: a=1; path=/"}, "small body");
    // The expected header text is the raw answer without its 10-byte body "small body", i.e.
    // everything before the body.
    smallHead.resize(smallHead.size() - 10);

    struct Case {
        const char* path;
        std::string body;
        std::string headers;
        std::string cookies;
    };
    const Case cases[] = {
        {"/small", "small body", smallHead, "a=1"},
        {"/big", "big body", std::string(2048, ' '), ""},
    };
    for (const Case& c : cases) {
        std::string headers;
        std::string cookies;
        HttpVisitOptions visit;
        visit.responseHeaders = &headers;
        visit.receivedCookies = &cookies;
        EXPECT_EQ(HttpVisit(server->Base() + c.path, visit), c.body) << c.path;
        EXPECT_EQ(headers, c.headers) << c.path;
        EXPECT_EQ(cookies, c.cookies) << c.path;

        HttpVisitThreadedOptions threaded;
        threaded.responseHeaders = &headers;
        threaded.receivedCookies = &cookies;
        EXPECT_EQ(HttpVisitThreaded(server->Base() + c.path, threaded), c.body) << c.path;
        EXPECT_EQ(headers, c.headers) << c.path;
        // The threaded request adds ";" after the cookie, or returns nothing when there is none.
        EXPECT_EQ(cookies, c.cookies.empty() ? "" : c.cookies + ";") << c.path;
    }

    std::string address = server->Base() + "/big";
    std::string headers;
    XmlHttpVisitExOptions ex;
    ex.responseHeaders = &headers;
    EXPECT_EQ(XmlHttpVisitEx(address, ex), "big body");
    // XmlHttpVisitEx returns the whole oversized block, starting at the first header line without
    // the status line. Content-Length 8 is the size of "big body".
    EXPECT_EQ(headers, big + "\r\nSet-Cookie: a=1; path=/\r\nContent-Length: 8\r\nConnection: close\r\n");
}

// An error status still returns its page as the body for all four requests.
TEST_F(Http, ErrorPagesAreBodies) {
    auto server = Serve([](const std::string&) { return Answer(404, {}, "no such page"); });
    for (const Operation& operation : AllOperations()) {
        EXPECT_EQ(operation.run(server->Base() + "/missing", 10, {}), "no such page") << operation.name;
    }
}

TEST_F(Http, RedirectsAreFollowedOrRefused) {
    auto server = Serve([](const std::string& request) {
        if (RequestLine(request).find("/moved ") != std::string::npos) {
            // Location is a relative path, so following it means resolving it against the same
            // server.
            return Answer(302, {"Location: /final"}, "moved");
        }
        return Answer(200, {}, "final body");
    });
    const std::string moved = server->Base() + "/moved";
    for (const Operation& operation : AllOperations()) {
        EXPECT_EQ(operation.run(moved, 10, {}), "final body") << operation.name;
    }

    std::string headers;
    HttpVisitThreadedOptions refused;
    refused.followRedirects = false;
    refused.responseHeaders = &headers;
    // With redirects turned off, the 302 page itself is the body and its headers are still
    // reported.
    EXPECT_EQ(HttpVisitThreaded(moved, refused), "moved");
    EXPECT_NE(headers.find("Location: /final\r\n"), std::string::npos);

    std::string address = moved;
    std::string redirect;
    XmlHttpVisitExOptions ex;
    ex.forbidRedirects = true;
    ex.redirectAddress = &redirect;
    EXPECT_EQ(XmlHttpVisitEx(address, ex), "moved");
    // When redirects are forbidden, the Location value is handed back through redirectAddress.
    EXPECT_EQ(redirect, "/final");

    ex.forbidRedirects = false;
    ex.responseHeaders = &headers;
    EXPECT_EQ(XmlHttpVisitEx(address, ex), "final body");
    // After the redirect is followed, redirectAddress holds the same text as the headers of the
    // final answer.
    EXPECT_EQ(redirect, headers);
    // Those headers start with the final answer's first line. Content-Length 10 is the size of
    // "final body".
    EXPECT_EQ(headers.rfind("Content-Length: 10\r\n", 0), 0u);
}

TEST_F(Http, TimeOutsEndSilentServers) {
    // This reply never sends any answer, so every request has to end on its time-out.
    auto server = Serve([](const std::string&) { return RawReply{"", false, true}; });
    // Only the threaded request reports a time-out message; the other three return an empty
    // string.
    const std::vector<std::string> expected = {"", kTimeoutMessage, "", ""};
    const std::vector<int> timeouts = {1, 1, 1, 2};  // 1 would leave the second try on the object's defaults
    const auto operations = AllOperations();
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(operations[i].run(server->Base() + "/slow", timeouts[i], {}), expected[i]) << operations[i].name;
    }

    const std::size_t seen = server->Requests().size();
    HttpVisitThreadedOptions immediate;
    immediate.timeoutSeconds = 0;
    // A time-out of zero returns the message at once, and the unchanged request count shows
    // nothing was sent.
    EXPECT_EQ(HttpVisitThreaded(server->Base(), immediate), kTimeoutMessage);
    EXPECT_EQ(server->Requests().size(), seen);
}

TEST_F(Http, AnOverallLimitEndsAnswersThatTrickleIn) {
    // A byte every 50 ms never trips the per-phase time-outs of the picture requests.
    auto server = Serve([](const std::string&) {
        // 400 bytes at one byte every 50 ms take about 20 seconds, well beyond the 1.5-second
        // overall limit.
        RawReply reply{RawAnswer(200, {}, std::string(400, 't'))};
        reply.trickle = std::chrono::milliseconds(50);
        return reply;
    });
    SetRequestTimeLimit(std::chrono::milliseconds(1500));
    const auto operations = AllOperations();
    // Indexes 2 and 3 are XmlHttpVisit and XmlHttpVisitEx, in the order of AllOperations.
    for (const std::size_t i : {2u, 3u}) {
        EXPECT_EQ(operations[i].run(server->Base() + "/trickle", 2, {}), "") << operations[i].name;
        const auto started = std::chrono::steady_clock::now();
        CancelHook stopSoon = [started] {
            return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(200);
        };
        // With the default overall limit back in place, only the hook, after 200 ms, can end the
        // call early. The short limit is then restored for the next index.
        SetRequestTimeLimit(kDefaultRequestTimeLimit);
        EXPECT_EQ(operations[i].run(server->Base() + "/trickle", 2, stopSoon), "") << operations[i].name;
        SetRequestTimeLimit(std::chrono::milliseconds(1500));
    }
    // TearDown does not reset this limit, so the test restores the default itself.
    SetRequestTimeLimit(kDefaultRequestTimeLimit);
}

TEST_F(Http, CancelHookEndsTransfers) {
    auto server = Serve([](const std::string&) {
        // The reply promises 100 bytes, sends 2 and then stalls, so the body never completes.
        return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab", false, true};
    });
    for (const Operation& operation : AllOperations()) {
        const auto started = std::chrono::steady_clock::now();
        CancelHook stopSoon = [started] {
            return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(200);
        };
        // With 30-second time-outs only the hook can end these calls early; the threaded request would
        // otherwise come back with its time-out message.
        EXPECT_EQ(operation.run(server->Base() + "/stall", 30, stopSoon), "") << operation.name;
    }
    const std::size_t seen = server->Requests().size();
    for (const Operation& operation : AllOperations()) {
        // A hook that is already true ends each call before it connects, as the unchanged request
        // count shows.
        EXPECT_EQ(operation.run(server->Base(), 30, [] { return true; }), "") << operation.name;
    }
    EXPECT_EQ(server->Requests().size(), seen);
}

TEST_F(Http, BadAddressesAndBrokenAnswersGiveEmptyResults) {
    // Both limits are set at 1000 bytes, so the 5000-byte /huge body exceeds them.
    SetSizeLimits({.maxBodyBytes = 1000, .maxInflatedBytes = 1000});
    auto server = Serve([](const std::string& request) {
        const std::string line = RequestLine(request);
        if (line.find("/reset ") != std::string::npos)
            return RawReply{"", true, false};
        if (line.find("/cut ") != std::string::npos) {
            // Sends 10 of the 100 promised bytes and then closes the connection.
            return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true, false};
        }
        if (line.find("/huge ") != std::string::npos)
            return Answer(200, {}, std::string(5000, 'h'));
        return Answer(200, {}, "fine");
    });
    std::string closedPort;
    {
        // This server is destroyed at the end of the block, so its port is left with nothing
        // listening.
        RawHttpServer closed([](const std::string&) { return RawReply{}; });
        ASSERT_TRUE(closed.Start());
        closedPort = closed.Base();
    }
    // Addresses that are empty, blank, a scheme only, a port above 65535, a closed port, a reset,
    // a cut body and an oversized body all give empty results.
    const std::vector<std::string> addresses = {"",
                                                "   ",
                                                "http://",
                                                "http://127.0.0.1:99999/",
                                                closedPort + "/",
                                                server->Base() + "/reset",
                                                server->Base() + "/cut",
                                                server->Base() + "/huge"};
    for (const Operation& operation : AllOperations()) {
        for (const std::string& address : addresses) {
            EXPECT_EQ(operation.run(address, 5, {}), "") << operation.name << " " << address;
        }
        // A good request right after all those failures still succeeds, so the failures leave no
        // state that breaks the next call.
        EXPECT_EQ(operation.run(server->Base() + "/ok", 5, {}), "fine") << operation.name;
    }

    std::string headers = "old";
    std::string cookies = "old";
    HttpVisitThreadedOptions threaded;
    threaded.responseHeaders = &headers;
    threaded.receivedCookies = &cookies;
    EXPECT_EQ(HttpVisitThreaded(server->Base() + "/reset", threaded), "");
    // On failure both outputs are emptied rather than left as "old".
    EXPECT_EQ(headers, "");
    EXPECT_EQ(cookies, "");
}

TEST_F(Http, ThreadedConvertsBodies) {
    auto server = Serve([](const std::string& request) {
        if (RequestLine(request).find("/big5 ") != std::string::npos)
            return Answer(200, {}, "\xA4\xA4\xB5\xD8");
        // The body is 11 bytes: two 3-byte UTF-8 characters, a NUL byte and "tail".
        return Answer(200, {}, std::string("中文\0tail", 11));
    });
    HttpVisitThreadedOptions options;
    EXPECT_EQ(HttpVisitThreaded(server->Base() + "/utf8", options), std::string("中文\0tail", 11));
    // Conversion 1 stops at the NUL byte and returns only the first 6 bytes.
    options.conversion = 1;
    EXPECT_EQ(HttpVisitThreaded(server->Base() + "/utf8", options), "中文");
    // Conversion 2 turns the bytes served at /big5 into the expected UTF-8 text.
    options.conversion = 2;
    EXPECT_EQ(HttpVisitThreaded(server->Base() + "/big5", options), "中华");
}

TEST_F(Http, CredentialsAnswerAChallengeOnly) {
    auto server = Serve([](const std::string& request) {
        // Access is granted only when the request carries exactly this Authorization line; any
        // other request gets the 401 challenge.
        if (request.find("\r\nAuthorization: Basic dTpw\r\n") != std::string::npos)
            return Answer(200, {}, "secret");
        return Answer(401, {"WWW-Authenticate: Basic realm=\"x\""}, "denied");
    });
    HttpVisitOptions options;
    options.user = "u";
    options.password = "p";
    EXPECT_EQ(HttpVisit(server->Base() + "/private", options), "secret");
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Two requests show that the credentials go out only after the challenge; the first request
    // carries no Authorization line.
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
}

}  // namespace
}  // namespace tallowin
