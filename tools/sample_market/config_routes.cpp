// The maker's services: the channel list, the start, help and failure pages, and a login page.
#include <string>

#include "channels.h"
#include "market.h"

namespace market {

namespace {

// Every page route answers with this content type, since each page is UTF-8 HTML with Chinese
// text.
constexpr const char* kHtml = "text/html; charset=utf-8";

// The notice between "<!--" and "-->" replaces the whole log box, so it ends its own line.
const char* const kStartPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Tallowin</title></head>
<body style="font-family: sans-serif; font-size: 13px; margin: 8px">
<!--欢迎使用 Tallowin V3.61！服务器连接正常，频道信息已加载。粘贴宝贝、分类或店铺地址，点“添加到列表”，再点“生成数据包”即可开始采集。)"
                               "\r\n"
                               R"(-->
<h3>Tallowin V3.61</h3>
<p>欢迎使用！</p>
<ol>
  <li>选择“单个采集”、“列表采集”或“店铺采集”。</li>
  <li>粘贴地址，点“添加到列表”。</li>
  <li>在“下载配置”里设置选项并保存。</li>
  <li>点“生成数据包”，完成后用淘宝助理导入。</li>
</ol>
<p>当前已是最新版本。</p>
</body></html>
)";

const char* const kHelpPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>使用帮助</title></head>
<body style="font-family: sans-serif; font-size: 13px">
<h3>使用帮助</h3>
<h4>单个采集</h4><p>粘贴宝贝地址即可；双击地址框可一次粘贴多个宝贝地址，每行一个。</p>
<h4>列表采集</h4><p>粘贴店铺某个分类的网页地址，确认页数后开始列出宝贝。</p>
<h4>店铺采集</h4><p>粘贴店铺首页地址，列出店铺的全部宝贝。</p>
<h4>下载配置</h4><p>描述图片、超链接处理和数据包格式（淘宝助理4.X或5.X）都在这里设置，改完点“保存配置”。</p>
<h4>生成数据包</h4><p>采集完成后，数据包和图片文件夹在保存路径下，用淘宝助理“导入CSV”即可。</p>
</body></html>
)";

const char* const kFailurePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>采集失败怎么办</title></head>
<body style="font-family: sans-serif; font-size: 13px">
<h3>采集失败怎么办</h3>
<ul>
  <li>失败的宝贝留在列表里，可以直接再点“生成数据包”重新采集。</li>
  <li>列不出宝贝或属性不完整时，先登陆一下淘宝再试。</li>
  <li>网络不稳定时，减少一次采集的宝贝数。</li>
</ul>
</body></html>
)";

// The form posts back to its own path, where the POST route below sets the login cookies; the
// fields come filled in so one press of the button logs in.
const char* const kLoginPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>淘宝网 - 登录</title></head>
<body style="font-family: sans-serif; font-size: 13px">
<h3>样本市场登录</h3>
<form method="post" action="/login.htm">
  <p>账户名：<input name="user" value="sample-user"></p>
  <p>密码：<input name="password" type="password" value="sample"></p>
  <p><button type="submit">登 录</button></p>
</form>
</body></html>
)";

const char* const kLoggedInPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>登录成功</title></head>
<body style="font-family: sans-serif; font-size: 13px"><h3>登录成功</h3><p>现在可以关闭本窗口。</p></body></html>
)";

// Letters and digits only, so a user name cannot inject anything into the cookie line.
std::string CookieSafe(const std::string& text) {
    std::string safe;
    for (const char c : text) {
        // Hyphen and underscore are kept as well, so "sample-user" passes unchanged; "a b;c=d"
        // becomes "abcd".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            safe.push_back(c);
        }
    }
    // A name with nothing left falls back to "sample-user", and a long one is cut to its first 32
    // characters.
    return safe.empty() ? "sample-user" : safe.substr(0, 32);
}

// Registers a GET route that serves a fixed page after the market's delay check.
void Page(httplib::Server& server, MarketState& state, const std::string& path, const char* page) {
    // `state` is captured by reference, so the MarketState must outlive the server; `path` and
    // `page` are copied, and `page` must point to static text.
    server.Get(path, [&state, path, page](const httplib::Request&, httplib::Response& response) {
        // A true result from Delay means the response has already been dealt with, so the page is
        // not set.
        if (state.Delay(path, response))
            return;
        response.set_content(page, kHtml);
    });
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& MarketChannels() {
    // Built once on first call and shared by every later caller, so the configuration route and
    // the item routes see the same secrets.
    static const std::vector<std::pair<std::string, std::string>> channels = {
        {"21436105", "7f3a9c0e5b1d4e2f8a6c0b9d3e5f1a27"},  // open platform
        {"21736199", "c4e8a1f2093b5d7e6f1a2c3b4d5e6f70"},  // item proxy
        {"21936188", "0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e"},  // direct address
    };
    return channels;
}

std::string EncodeChannelAnswer(const std::vector<std::pair<std::string, std::string>>& channels) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string answer;
    for (const auto& [key, secret] : channels) {
        // A comma goes before every channel but the first, so there is no trailing comma.
        if (!answer.empty())
            answer += ',';
        // Each channel is encoded as its key, a dot and its secret: 8 + 1 + 32 = 41 bytes, giving
        // 82 hex digits.
        for (const char c : key + "." + secret) {
            const auto byte = static_cast<unsigned char>(c);
            // High nibble first, so '2' (0x32) gives "32" and '.' (0x2E) gives "2E".
            answer += {kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return answer;
}

void RegisterConfigRoutes(httplib::Server& server, MarketState& state) {
    server.Get("/maker/353logo.php", [&state](const httplib::Request& request, httplib::Response& response) {
        if (state.Delay("/maker/353logo.php", response))
            return;
        // An unnamed caller gets nothing, as from the real service.
        if (request.get_param_value("un").empty()) {
            response.set_content("", "text/plain");
            return;
        }
        // A non-empty channelAnswer in the options replaces the encoded MarketChannels list word
        // for word.
        const std::string& configured = state.Options().channelAnswer;
        response.set_content(configured.empty() ? EncodeChannelAnswer(MarketChannels()) : configured, "text/plain");
    });
    Page(server, state, "/maker/start.htm", kStartPage);
    Page(server, state, "/maker/help.htm", kHelpPage);
    Page(server, state, "/maker/failure.htm", kFailurePage);
    Page(server, state, "/login.htm", kLoginPage);
    server.Post("/login.htm", [&state](const httplib::Request& request, httplib::Response& response) {
        if (state.Delay("/login.htm", response))
            return;
        const std::string user = CookieSafe(request.get_param_value("user"));
        // cpp-httplib keeps headers in a multimap, so both Set-Cookie lines are sent.
        response.set_header("Set-Cookie", "_nk_=" + user + "; Path=/");
        // The value carries the cleaned name's length, so "sample-user" (11 characters) gives
        // "cookie2=sample11login".
        response.set_header("Set-Cookie", "cookie2=sample" + std::to_string(user.size()) + "login; Path=/; HttpOnly");
        response.set_content(kLoggedInPage, kHtml);
    });
}

}  // namespace market
