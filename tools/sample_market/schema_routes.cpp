/*
 * Generates category schemas as JSON text and serves them through four routes: the API tools page
 * as UTF-8, the maker's download as a ZIP entry, the mirror as gzipped GBK, and a plain notice. A
 * category number beginning with 9 picks a failure for each service by one digit, which Mode
 * reads. Each schema lists the fixed Props and Values. When a minimum size is asked, made-up
 * properties follow, each with four values, their names drawn from a generator seeded by the
 * category number.
 */
#include "schema_routes.h"

#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "item_model.h"
#include "web/codepage.h"

namespace market {
namespace {

// One property row of the schema. The Props initialisers set the four booleans in declaration
// order. parentPid and parentVid stay "0" unless the property hangs under a parent value.
struct SchemaProp {
    std::string pid;
    std::string name;
    bool sale = false;
    bool colour = false;
    bool input = false;
    bool must = false;
    std::string parentPid = "0";
    std::string parentVid = "0";
};

struct SchemaValue {
    std::string pid;
    std::string vid;
    std::string name;
    std::string propName;
};

std::string Bool(bool value) {
    return value ? "true" : "false";
}

// is_item_prop is the negation of sale, and multi copies sale. Pids and parent ids go out as bare
// JSON numbers, and names are inserted unescaped.
std::string PropJson(const SchemaProp& p) {
    return R"({"is_color_prop":)" + Bool(p.colour) + R"(,"is_enum_prop":true,"is_input_prop":)" + Bool(p.input) +
           R"(,"is_item_prop":)" + Bool(!p.sale) + R"(,"is_key_prop":false,"is_sale_prop":)" + Bool(p.sale) +
           R"(,"multi":)" + Bool(p.sale) + R"(,"must":)" + Bool(p.must) + R"(,"name":")" + p.name +
           R"(","parent_pid":)" + p.parentPid + R"(,"parent_vid":)" + p.parentVid + R"(,"pid":)" + p.pid +
           R"(,"sort_order":0,"status":"normal"})";
}

// The name fills both name and name_alias without escaping. The 适用对象 value keeps its backslash
// before the slash, so the JSON reader sees an escaped slash.
std::string ValueJson(const SchemaValue& v, int order) {
    return R"({"is_parent":false,"name":")" + v.name + R"(","name_alias":")" + v.name + R"(","pid":)" + v.pid +
           R"(,"prop_name":")" + v.propName + R"(","sort_order":)" + std::to_string(order) +
           R"(,"status":"normal","vid":)" + v.vid + "}";
}

// Sale properties in each of the eight fragment forms, a brand, a child property under two brand values, a book
// title under two parents, net content, and values with an escaped slash and parentheses.
const std::vector<SchemaProp>& Props() {
    static const std::vector<SchemaProp> props = {
        {"1627207", "颜色分类", true, true, true, false},
        {"20509", "尺码", true, false, false, false},
        {"5919063", "套餐类型", true, false, true, false},
        {"122216347", "容量", true, false, true, true},
        {"122216608", "口味", true, false, false, true},
        {"1627975", "主要颜色", true, true, false, false},
        {"1626984", "颜色", true, true, true, true},
        {"1627976", "机身颜色", true, true, false, true},
        {"20000", "品牌"},
        {"21001", "系列", false, false, false, false, "20000", "3270001"},
        {"21002", "系列", false, false, false, false, "20000", "3270002"},
        {"20021", "材质"},
        {"21000", "书名", false, false, false, false, "2043183", "1"},
        {"21010", "书名", false, false, false, false, "2043183", "2"},
        {"20405", "净含量"},
        {"122216515", "适用对象"},
        {"20608", "风格"},
    };
    return props;
}

std::vector<SchemaValue> Values() {
    std::vector<SchemaValue> values;
    for (const MarketSaleValue& sale : MarketStandardSaleValues())
        values.push_back({sale.pid, sale.vid, sale.name, sale.pid == "1627207" ? "颜色分类" : "尺码"});
    const std::vector<SchemaValue> more = {
        {"20000", "3270001", "简素", "品牌"},
        {"20000", "3270002", "山岚", "品牌"},
        {"21001", "510001", "春风", "系列"},
        {"21002", "510002", "春风", "系列"},
        {"20021", "105255", "棉", "材质"},
        {"20021", "105256", "桑蚕丝", "材质"},
        {"20405", "3310001", "500g", "净含量"},
        {"21000", "3320001", "山海经", "书名"},
        {"122216515", "3340001", "男\\/女", "适用对象"},
        {"20608", "3350001", "通勤(OL)", "风格"},
        {"1627975", "3360001", "米白", "主要颜色"},
        {"1627975", "3360002", "杏色", "主要颜色"},
    };
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

std::string LoginPage() {
    // Both pages are padded with 800 spaces, so each is longer than the 600-byte cut schema of
    // mode 1.
    return "<html><head><title>登录</title></head><body>" + std::string(800, ' ') +
           "<!--登录的错误信息结束--></body></html>";
}

std::string UpgradePage() {
    return "<html><head><title>低版本浏览器升级提醒</title></head><body>" + std::string(800, ' ') + "</body></html>";
}

// The error digit at `position` of a special category number, or '0'.
char Mode(const std::string& cid, std::size_t position) {
    // Only numbers longer than four characters that start with 9 select errors. Example: "90210"
    // gives '0' at position 1, '2' at 2 and '1' at 3, while "1234" or "9123" give '0' everywhere.
    return cid.size() > 4 && cid[0] == '9' ? cid[position] : '0';
}

std::string FromHex(const std::string& hex) {
    std::string out;
    // Reads two hex digits per byte, and an odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

std::string MarketCategorySchema(const std::string& cid, std::size_t atLeastBytes) {
    std::string props;
    for (const SchemaProp& prop : Props())
        props += (props.empty() ? "" : ",") + PropJson(prop);
    std::string values;
    int order = 0;
    for (const SchemaValue& value : Values())
        values += (values.empty() ? "" : ",") + ValueJson(value, order++);
    // Seeded from the category number, so the filler names repeat for the same cid within one
    // process.
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(cid)));
    // The size check counts only the two lists, not the surrounding object. Each round adds one
    // property and four values, and with atLeastBytes 0 no round runs.
    for (int n = 0; props.size() + values.size() < atLeastBytes; ++n) {
        const std::string pid = std::to_string(30000000 + n);
        const std::string name = "附加属性" + std::to_string(n);
        props += "," + PropJson({pid, name});
        for (int k = 0; k < 4; ++k)
            values += "," + ValueJson({pid, std::to_string(40000000 + n * 4 + k),
                                       "取值" + std::to_string(random() % 1000), name},
                                      k);
    }
    return R"({"cid":)" + cid + R"(,"props":[)" + props + R"(],"values":[)" + values + "]}";
}

std::string ZipArchiveBytes(const std::string& entryName, const std::string& content) {
    // The process id plus a per-process counter keeps concurrent calls from sharing a temporary
    // file.
    static std::atomic<int> serial{0};
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("sample-market-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".zip");
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return {};
    zip_fileinfo info{};
    // Uses deflate at the default level, with the zip64 flag set.
    bool ok = zipOpenNewFileInZip64(zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) == ZIP_OK;
    // Both close calls come before "&& ok", so they still run after an earlier step failed.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    std::string bytes;
    if (ok) {
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    std::error_code ignored;
    // The temporary file is removed whether or not the archive was read back. A removal error is
    // ignored and the bytes are still returned.
    std::filesystem::remove(path, ignored);
    return bytes;
}

std::string GzipBytes(const std::string& data) {
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib write a gzip header and trailer instead of a zlib wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound plus slack sizes the buffer for the whole stream, so one Z_FINISH call can
    // complete it. total_out then trims the buffer.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void RegisterSchemaRoutes(httplib::Server& server, MarketState& state) {
    server.Get("/apitools/ajax_props.do", [&state](const httplib::Request& request, httplib::Response& response) {
        const std::string cid = request.get_param_value("cid");
        // All three schema services delay under "schema:" + cid, so one delay key affects each of
        // them.
        if (state.Delay("schema:" + cid, response))
            return;
        std::string answer;
        switch (Mode(cid, 1)) {
            case '0':
                answer = MarketCategorySchema(cid);
                break;
            case '1':
                // Mode 1 returns only the first 600 bytes, cutting the JSON short.
                answer = MarketCategorySchema(cid).substr(0, 600);
                break;
            case '2':
                answer = R"({"error_response":{"msg":"Insufficient isv permissions","code":11}})";
                break;
            case '3':
                answer = "<html><head><title>502 Bad Gateway</title></head></html>";
                break;
            case '4':
                answer = LoginPage();
                break;
            case '5':
                answer = UpgradePage();
                break;
            // Digits 6 and above, and any non-digit, leave the answer empty.
            default:
                break;
        }
        response.set_content(answer, "text/html; charset=utf-8");
    });
    server.Get("/maker/down.php", [&state](const httplib::Request& request, httplib::Response& response) {
        const std::string name = FromHex(request.get_param_value("un"));
        const std::string suffix = ".txt.zip";
        // Strips the last eight characters without checking that they are ".txt.zip", and a name
        // no longer than that gives an empty cid. Example: "90000.txt.zip" gives cid "90000".
        const std::string cid =
            name.size() > suffix.size() ? name.substr(0, name.size() - suffix.size()) : std::string();
        if (state.Delay("schema:" + cid, response))
            return;
        std::string answer;
        switch (Mode(cid, 2)) {
            case '0':
                answer = ZipArchiveBytes(cid + ".txt", MarketCategorySchema(cid));
                break;
            case '1':
                answer = "PK\x03\x04 not an archive";
                break;
            case '2':
                answer = ZipArchiveBytes("other.txt", MarketCategorySchema(cid));
                break;
            case '4':
                answer = ZipArchiveBytes(cid + ".txt", MarketCategorySchema(cid));
                answer.resize(answer.size() / 2);
                break;
            // Mode 3 and any unlisted digit send an empty body.
            default:
                break;
        }
        response.set_content(answer, "application/zip");
    });
    server.Get("/cat2.aspx", [&state](const httplib::Request& request, httplib::Response& response) {
        const std::string cid = request.get_param_value("cid");
        if (state.Delay("schema:" + cid, response))
            return;
        std::string answer;
        // G digit 2 leaves the body empty, 1 halves the gzip stream, and any other digit sends it
        // whole.
        if (Mode(cid, 3) != '2')
            answer = GzipBytes(tallowin::Utf8ToGbk(MarketCategorySchema(cid)));
        if (Mode(cid, 3) == '1')
            answer.resize(answer.size() / 2);
        response.set_content(answer, "application/octet-stream");
    });
    // The notice route skips Delay and answers "ok".
    server.Get("/maker/mem.php",
               [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
}

}  // namespace market
