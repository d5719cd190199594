/*
 * Tests CategorySchemaCache, which takes a category's property schema from a cache file, or else
 * asks an API, a maker archive service and a mirror in turn, and keeps the result in memory and on
 * disk. It also tests IsUnusableSchema, which filters out error and login pages, and
 * SortSaleValues, which sorts an item's sale values into standard, alias and custom lists against
 * the schema. ServiceAnswers serves every request: it maps each address to a service name, records
 * the order of requests and returns a prepared answer. Each test wraps it in a StageContext, and
 * ScopedWorkLimits narrows the shared work limits for one test and restores them afterwards.
 */
#include "collector/category_schema.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "collector/property_ids.h"
#include "collector/sale_properties.h"
#include "item_model.h"
#include "schema_routes.h"
#include "support.h"
#include "web/codepage.h"
#include "web/limits.h"

namespace tallowin {
namespace {

using testing_support::TempRunDir;

// Answers by service; records which services were asked, in order.
class ServiceAnswers final : public PageRequests {
public:
    std::map<std::string, std::string> answers;  // "api", "maker", "mirror", "notice"
    std::vector<std::string> asked;
    std::vector<std::string> addresses;

    // rfind at position 0 tests for a prefix. operator[] returns an empty string for a service
    // with no prepared answer, which the cache treats as a failed source. Unknown addresses are
    // recorded as "?".
    std::string Visit(const std::string& address, const HttpVisitOptions&) override {
        // The lock covers the map and both vectors, so requests from several threads are recorded
        // one at a time.
        std::lock_guard lock(mutex_);
        const std::string service = address.rfind("http://tools/", 0) == 0           ? "api"
                                    : address.rfind("http://maker/down.php", 0) == 0 ? "maker"
                                    : address.rfind("http://mirror/", 0) == 0        ? "mirror"
                                    : address.rfind("http://maker/mem.php", 0) == 0  ? "notice"
                                                                                     : "?";
        asked.push_back(service);
        addresses.push_back(address);
        return answers[service];
    }
    // Threaded visits answer empty and are not recorded, so they never show up in asked.
    std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return {}; }

private:
    std::mutex mutex_;
};

// These hosts match the prefixes that ServiceAnswers looks for.
Endpoints SchemaEndpoints() {
    Endpoints endpoints;
    endpoints.OpenApiToolsHost = "tools";
    endpoints.MakerServiceBase = "http://maker/";
    endpoints.CategoryMirrorHost = "mirror";
    return endpoints;
}

std::string Schema(const std::string& cid) {
    return market::MarketCategorySchema(cid);
}

// The expected value is the lowercase hex text of the archive name for cid "12". The same kind of
// text appears as the un= parameter of the maker address.
TEST(CategoryDataName, IsTheHexTextOfTheArchiveName) {
    EXPECT_EQ(CategoryDataName("12"), "31322e7478742e7a6970");
}

TEST(CategorySchemaCache, SourcesInTurn) {
    const std::string good = Schema("50000671");
    // The three variants differ only in trailing spaces, so the returned text shows its source:
    // good from the API, zipped from the maker archive, mirrored from the mirror.
    const std::string zipped = Schema("50000671") + " ";
    const std::string mirrored = Schema("50000671") + "  ";
    // file is what the cache file holds before the load, and fileAgeDays sets its age. answers
    // maps service names to replies; schema, asked and fileAfter are the expected text, request
    // order and cache file.
    struct Case {
        const char* name;
        std::string cid;
        std::string file;  // "" = no cache file
        int fileAgeDays;
        bool fetchAfresh;
        std::map<std::string, std::string> answers;
        std::string schema;
        std::vector<std::string> asked;
        std::string fileAfter;  // "" = no file
    };
    const std::string zip = market::ZipArchiveBytes("50000671.txt", zipped);
    // The mirror answers with gzip of GBK text, yet the expected text is the UTF-8 original, so
    // the cache converts it back.
    const std::string mirror = market::GzipBytes(Utf8ToGbk(mirrored));
    // One byte under the 700 that IsUnusableSchema requires, so such a file is ignored and an
    // equally short answer is passed over.
    const std::string short699(699, 'x');
    // A 29-day-old file of full length is used with no request; one 31 days old is fetched again,
    // and fetchAfresh asks even for a fresh file. An API answer carrying an error or login marker
    // falls through to the maker archive. Once the mirror is reached, the notice address is asked
    // as well, even when the mirror answers. Cutting four bytes breaks the eight-byte gzip
    // trailer, so nothing is cached. An empty cid still asks the API; a cid containing a path asks
    // nothing.
    const std::vector<Case> cases = {
        {"fresh and long enough", "50000671", good, 29, false, {{"api", "new"}}, good, {}, good},
        {"699 bytes", "50000671", short699, 0, false, {{"api", good}}, good, {"api"}, good},
        {"699 bytes, answer short too",
         "50000671",
         short699,
         0,
         false,
         {{"api", "short"}, {"maker", zip}},
         zipped,
         {"api", "maker"},
         zipped},
        {"older than 30 days", "50000671", good + "old", 31, false, {{"api", good}}, good, {"api"}, good},
        {"newest matching", "50000671", good + "old", 0, true, {{"api", good}}, good, {"api"}, good},
        {"isv refusal",
         "50000671",
         "",
         0,
         false,
         {{"api", good + "Insufficient isv permissions"}, {"maker", zip}},
         zipped,
         {"api", "maker"},
         zipped},
        {"gateway failure",
         "50000671",
         "",
         0,
         false,
         {{"api", good + "502 Bad Gateway"}, {"maker", zip}},
         zipped,
         {"api", "maker"},
         zipped},
        {"login page",
         "50000671",
         "",
         0,
         false,
         {{"api", good + "登录的错误信息结束"}, {"maker", zip}},
         zipped,
         {"api", "maker"},
         zipped},
        {"upgrade page",
         "50000671",
         "",
         0,
         false,
         {{"api", good + "低版本浏览器升级提醒"}, {"maker", zip}},
         zipped,
         {"api", "maker"},
         zipped},
        {"corrupt archive, mirror",
         "50000671",
         "",
         0,
         false,
         {{"api", ""}, {"maker", zip.substr(0, zip.size() / 2)}, {"mirror", mirror}},
         mirrored,
         {"api", "maker", "mirror", "notice"},
         mirrored},
        {"archive without the entry",
         "50000671",
         "",
         0,
         false,
         {{"maker", market::ZipArchiveBytes("../50000671.txt", zipped)}, {"mirror", mirror}},
         mirrored,
         {"api", "maker", "mirror", "notice"},
         mirrored},
        {"gzip with a line break after it",
         "50000671",
         "",
         0,
         false,
         {{"mirror", mirror + "\r\n"}},
         mirrored,
         {"api", "maker", "mirror", "notice"},
         mirrored},
        {"cut gzip caches nothing",
         "50000671",
         "",
         0,
         false,
         {{"mirror", mirror.substr(0, mirror.size() - 4)}},
         "",
         {"api", "maker", "mirror", "notice"},
         ""},
        {"all sources failing", "50000671", "", 0, false, {}, "", {"api", "maker", "mirror", "notice"}, ""},
        {"empty cid asks with an empty number", "", "", 0, false, {{"api", good}}, good, {"api"}, ""},
        {"cid that is no number asks nothing", "1/../x", "", 0, false, {{"api", good}}, "", {}, ""},
    };
    for (const Case& c : cases) {
        // A new home for each case, so no file or memory carries over.
        TempRunDir home;
        const std::filesystem::path options = home.path() / "options";
        std::filesystem::create_directories(options);
        const std::filesystem::path file = options / (c.cid + ".txt");
        if (!c.file.empty()) {
            testing_support::WriteFileBytes(file, c.file);
            // Backdates the file by whole days so that the cache's age check sees fileAgeDays.
            std::filesystem::last_write_time(
                file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * c.fileAgeDays));
        }
        ServiceAnswers requests;
        requests.answers = c.answers;
        const Endpoints endpoints = SchemaEndpoints();
        // The fourth argument is the stop check, filled in only by StoppedRunCachesNothing; the
        // logger drops every line.
        StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
        CategorySchemaCache cache(home.str());
        EXPECT_EQ(cache.Load(c.cid, "123", c.fetchAfresh, context).Text(), c.schema) << c.name;
        EXPECT_EQ(requests.asked, c.asked) << c.name;
        // For an empty cid the path is options/.txt; the cid check keeps that case out of the
        // test.
        if (c.fileAfter.empty())
            EXPECT_FALSE(std::filesystem::exists(file) && !c.cid.empty()) << c.name;
        else
            EXPECT_EQ(testing_support::ReadFileBytes(file), c.fileAfter) << c.name;
        // No downloaded archive may be left in the cache folder, and no extracted entry in the
        // home folder.
        for (const auto& left : std::filesystem::directory_iterator(options))
            EXPECT_NE(left.path().extension(), ".zip") << c.name;
        EXPECT_FALSE(std::filesystem::exists(home.path() / "50000671.txt")) << c.name;
    }
}

TEST(CategorySchemaCache, AddressesOfTheServices) {
    TempRunDir home;
    ServiceAnswers requests;
    const Endpoints endpoints = SchemaEndpoints();
    StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    CategorySchemaCache cache(home.str());
    cache.Load("7", "555", false, context);
    // A failed round asks api, maker, mirror and then notice. un= carries CategoryDataName("7"),
    // and the notice address carries the item number 555.
    const std::vector<std::string> expected = {"http://tools/apitools/ajax_props.do?act=props&cid=7",
                                               "http://maker/down.php?un=372e7478742e7a6970",
                                               "http://mirror/cat2.aspx?cid=7", "http://maker/mem.php?id=555&cid=997"};
    EXPECT_EQ(requests.addresses, expected);
}

// The in-memory copy wins over fetchAfresh: after the first fetch the file is deleted, yet both
// later loads return the schema and only one request is made.
TEST(CategorySchemaCache, KeptInMemoryForTheRun) {
    TempRunDir home;
    ServiceAnswers requests;
    requests.answers["api"] = Schema("5");
    const Endpoints endpoints = SchemaEndpoints();
    StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    CategorySchemaCache cache(home.str());
    EXPECT_EQ(cache.Load("5", "1", true, context).Text(), Schema("5"));
    std::filesystem::remove(home.path() / "options" / "5.txt");
    EXPECT_EQ(cache.Load("5", "1", true, context).Text(), Schema("5"));
    EXPECT_EQ(cache.Load("5", "1", false, context).Text(), Schema("5"));
    EXPECT_EQ(requests.asked.size(), 1u);
}

TEST(CategorySchemaCache, StoppedRunCachesNothing) {
    TempRunDir home;
    ServiceAnswers requests;
    requests.answers["api"] = Schema("5");
    const Endpoints endpoints = SchemaEndpoints();
    // The stop check returns true, so the fetched answer is dropped: the text is empty and no file
    // is written.
    StageContext context{requests, endpoints, {}, [] { return true; }, [](const std::string&) {}};
    CategorySchemaCache cache(home.str());
    EXPECT_EQ(cache.Load("5", "1", false, context).Text(), "");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "options" / "5.txt"));
}

TEST(IsUnusableSchema, TestsTheBytesAsTheyCame) {
    const std::string good = Schema("50000671");
    // 607 GBK bytes of Chinese text: more than 700 bytes once decoded, still too short to be a schema.
    std::string gbkPage = "<html>";
    // Each "中" is two GBK bytes, so the loop stops at 608 bytes (6 + 2×301). The resize leaves
    // 607, which ends in half a character.
    while (gbkPage.size() < 607)
        gbkPage += Utf8ToGbk("中");
    gbkPage.resize(607);
    // Once decoded, the page is over 700 bytes, so only a check on the raw bytes rejects it.
    ASSERT_GT(GbkToUtf8(gbkPage).size(), 700u);
    struct Case {
        const char* name;
        std::string bytes;
        bool unusable;
    };
    std::vector<Case> cases = {
        {"a schema", good, false},
        {"607 GBK bytes", gbkPage, true},
        {"699 bytes", std::string(699, 'x'), true},
        {"700 bytes", std::string(700, 'x'), false},
    };
    // Each marker must be caught both in UTF-8 and in GBK text that declares its charset.
    for (const char* marker :
         {"Insufficient isv permissions", "502 Bad Gateway", "登录的错误信息结束", "低版本浏览器升级提醒"}) {
        cases.push_back({marker, good + marker, true});
        cases.push_back({marker, Utf8ToGbk("<meta charset=\"GBK\">" + good + marker), true});
    }
    for (const Case& c : cases)
        EXPECT_EQ(IsUnusableSchema(c.bytes), c.unusable) << c.name;
}

// Sets the work limits for the life of the object.
class ScopedWorkLimits {
public:
    // Applies change to a copy of the current limits and installs the copy; the destructor puts
    // the earlier limits back.
    explicit ScopedWorkLimits(const std::function<void(WorkLimits&)>& change) : before_(CurrentWorkLimits()) {
        WorkLimits limits = before_;
        change(limits);
        SetWorkLimits(limits);
    }
    ~ScopedWorkLimits() { SetWorkLimits(before_); }

private:
    WorkLimits before_;
};

// Counts the lines that contain part, not the number of times it occurs.
int Containing(const std::vector<std::string>& lines, const std::string& part) {
    int count = 0;
    for (const std::string& line : lines)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// Members are initialised in declaration order, so requests, endpoints and logs exist before
// context refers to them. The logger lambda captures this and appends each line to logs.
struct SchemaFixture {
    TempRunDir home;
    ServiceAnswers requests;
    Endpoints endpoints = SchemaEndpoints();
    std::vector<std::string> logs;
    StageContext context{requests, endpoints, {}, {}, [this](const std::string& line) { logs.push_back(line); }};
    std::filesystem::path File(const std::string& cid) const { return home.path() / "options" / (cid + ".txt"); }
};

TEST(CategorySchemaCache, ASchemaOverItsLimitIsRefusedLoggedAndNeverCached) {
    const std::string good = Schema("50000671");
    // One byte under the schema's size, so the answer of every source is over the limit.
    const ScopedWorkLimits limits([&](WorkLimits& l) { l.schemaBytes = good.size() - 1; });
    SchemaFixture f;
    f.requests.answers = {
        {"api", good}, {"maker", market::ZipArchiveBytes("50000671.txt", good)}, {"mirror", market::GzipBytes(good)}};
    CategorySchemaCache cache(f.home.str());
    // Three sources answered with oversized text: the load is empty and marked cut, nothing is
    // written or held, and the limit is logged once.
    const SchemaLoad load = cache.Load("50000671", "1", false, f.context);
    EXPECT_EQ(load.Text(), "");
    EXPECT_TRUE(load.cut);
    EXPECT_FALSE(std::filesystem::exists(f.File("50000671")));
    EXPECT_EQ(Containing(f.logs, "MaxSchemaBytes="), 1);
    EXPECT_EQ(cache.HeldBytes(), 0u);

    // The item whose schema it was goes without it, and says so.
    ItemWork item;
    // With a fresh cache, LoadCategorySchema fetches again and hits the same limit; the item
    // records one gap, which mentions the category property table.
    item.data.cid = "50000671";
    CategorySchemaCache fresh(f.home.str());
    f.context.schemas = &fresh;
    LoadCategorySchema(item, f.context);
    EXPECT_EQ(item.Schema(), "");
    ASSERT_EQ(item.gaps.size(), 1u);
    EXPECT_NE(item.gaps[0].find("类目属性表"), std::string::npos) << item.gaps[0];

    // A cache file over the limit is not read: the services are asked.
    SchemaFixture g;
    std::filesystem::create_directories(g.File("5").parent_path());
    testing_support::WriteFileBytes(g.File("5"), good);
    CategorySchemaCache other(g.home.str());
    other.Load("5", "1", false, g.context);
    EXPECT_EQ(g.requests.asked.front(), "api");
}

TEST(CategorySchemaCache, TheFolderIsTrimmedOldestFirst) {
    const std::string schema = Schema("50000671");
    // The limit leaves room for two and a half schemas. Files 1, 3 and 2 are 3, 2 and 1 hours old.
    // Once file 4 is written, four schemas are held, so the two oldest, 1 and then 3, are deleted.
    const ScopedWorkLimits limits([&](WorkLimits& l) { l.schemaCacheBytes = schema.size() * 5 / 2; });
    SchemaFixture f;
    std::filesystem::create_directories(f.File("1").parent_path());
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& [name, hoursOld] : std::vector<std::pair<std::string, int>>{{"1", 3}, {"2", 1}, {"3", 2}}) {
        testing_support::WriteFileBytes(f.File(name), schema);
        std::filesystem::last_write_time(f.File(name), now - std::chrono::hours(hoursOld));
    }
    // notes.txt survives, and it cannot count toward the limit: its three schemas would have
    // pushed file 2 out as well.
    const std::filesystem::path notASchema = f.home.path() / "options" / "notes.txt";
    testing_support::WriteFileBytes(notASchema, schema + schema + schema);
    f.requests.answers["api"] = schema;
    CategorySchemaCache cache(f.home.str());
    EXPECT_EQ(cache.Load("4", "1", false, f.context).Text(), schema);
    EXPECT_FALSE(std::filesystem::exists(f.File("1")));
    EXPECT_FALSE(std::filesystem::exists(f.File("3")));
    EXPECT_TRUE(std::filesystem::exists(f.File("2")));
    EXPECT_TRUE(std::filesystem::exists(f.File("4")));
    EXPECT_TRUE(std::filesystem::exists(notASchema));
}

TEST(CategorySchemaCache, MemoryHoldsTheRecentlyUsedWithinItsBytes) {
    const std::string schema = Schema("50000671");
    SchemaFixture f;
    f.requests.answers["api"] = schema;
    CategorySchemaCache cache(f.home.str());
    // What one held schema costs (its text and whatever is kept with it): room for two and a half of them.
    EXPECT_EQ(cache.Load("1", "1", false, f.context).Text(), schema);
    // HeldBytes after one load is the cost of one held schema, which may be more than its text
    // alone.
    const std::size_t each = cache.HeldBytes();
    ASSERT_GE(each, schema.size());
    const std::size_t limit = each * 5 / 2;
    // Set after the first load, so that measurement was taken with no limit.
    const ScopedWorkLimits limits([&](WorkLimits& l) { l.schemaMemoryBytes = limit; });
    // After loads of 1, 2, 1 and 3, schema 2 is the least recently used and is dropped to stay
    // under two and a half schemas.
    for (const char* cid : {"2", "1", "3"}) {
        EXPECT_EQ(cache.Load(cid, "1", false, f.context).Text(), schema) << cid;
        EXPECT_LE(cache.HeldBytes(), limit) << cid;
    }
    // With the files gone, only memory can answer without a request.
    std::filesystem::remove_all(f.home.path() / "options");
    const std::size_t asked = f.requests.asked.size();
    cache.Load("1", "1", false, f.context);
    cache.Load("3", "1", false, f.context);
    EXPECT_EQ(f.requests.asked.size(), asked) << "the two most recently used are held";
    cache.Load("2", "1", false, f.context);
    EXPECT_EQ(f.requests.asked.size(), asked + 1) << "the least recently used was let go";
}

// Three loads of a failing cid make one round of four requests and one log line. A new cache
// object, as in the next run, asks again, which brings the count to eight.
TEST(CategorySchemaCache, ACategoryThatFailedIsNotAskedForAgainThisRun) {
    SchemaFixture f;
    CategorySchemaCache cache(f.home.str());
    for (int item = 0; item < 3; ++item)
        EXPECT_EQ(cache.Load("77", std::to_string(item), false, f.context).Text(), "");
    EXPECT_EQ(f.requests.asked, (std::vector<std::string>{"api", "maker", "mirror", "notice"}));
    EXPECT_EQ(Containing(f.logs, "类目 77 的属性表本次运行没有取到"), 1);
    CategorySchemaCache nextRun(f.home.str());
    nextRun.Load("77", "1", false, f.context);
    EXPECT_EQ(f.requests.asked.size(), 8u) << "the next run asks again";
}

TEST(CategorySchemaCache, AFailedCacheWriteIsLoggedOnce) {
    SchemaFixture f;
    // A plain file where the options folder belongs makes every cache write fail. Both loads still
    // return the schema, and the failure is logged once.
    ASSERT_TRUE(testing_support::WriteFileBytes(f.home.path() / "options", "a file where the folder belongs"));
    f.requests.answers["api"] = Schema("50000671");
    CategorySchemaCache cache(f.home.str());
    EXPECT_EQ(cache.Load("1", "1", false, f.context).Text(), Schema("50000671"));
    EXPECT_EQ(cache.Load("2", "1", false, f.context).Text(), Schema("50000671"));
    EXPECT_EQ(Containing(f.logs, "类目属性表无法保存到缓存文件"), 1);
}

// A schema of the given value entries: pid, vid, shown name, property name.
std::string ValueEntries(const std::vector<std::vector<std::string>>& values) {
    // Each entry uses the shown name as both name and name_alias, and each ends with a comma, the
    // last one included.
    std::string text;
    for (const auto& v : values)
        text += R"({"name":")" + v[2] + R"(","name_alias":")" + v[2] + R"(","pid":)" + v[0] + R"(,"prop_name":")" +
                v[3] + R"(","sort_order":0,"status":"normal","vid":)" + v[1] + "},";
    return text;
}

const std::string kColours = ValueEntries({{"1627207", "28320", "白色", "颜色分类"},
                                           {"1627207", "28341", "黑色", "颜色分类"},
                                           {"1627207", "28326", "红色", "颜色分类"}});

TEST(SortSaleValues, StandardAliasCustomAndNameCut) {
    struct Case {
        const char* name;
        bool tmall;
        bool cut;
        std::string shown;
        std::string pv;
        std::string alias;
        std::string custom;
    };
    // A vid found in the schema under the same shown name is standard and adds only its pv. The
    // same vid under another name becomes an alias entry. A vid the schema lacks, such as -1001,
    // becomes a custom entry. With zly set, custom names are cut to eight characters, not eight
    // bytes. &quot; becomes two single quotes, so the name differs and gives an alias. A ".*" in
    // page text is compared as plain text.
    const std::vector<Case> cases = {
        {"standard name", true, false, "白色", "1627207:28320", "", ""},
        {"standard name, Taobao markup", false, false, "白色", "1627207:28320", "", ""},
        {"alias", true, false, "白色（现货）", "1627207:28320", "1627207:28320:白色（现货）;", ""},
        {"custom value", true, false, "拼色", "1627207:-1001", "", "1627207:-1001:拼色;"},
        {"custom value, Taobao markup", false, false, "拼色", "1627207:-1001", "", "1627207:-1001:拼色;"},
        {"nine Chinese characters cut to eight", true, true, "一二三四五六七八九", "1627207:-7", "",
         "1627207:-7:一二三四五六七八;"},
        {"exactly eight stay whole", true, true, "一二三四五六七八", "1627207:-7", "", "1627207:-7:一二三四五六七八;"},
        {"17 ASCII characters cut to 8", false, true, "abcdefghijklmnopq", "1627207:-7", "", "1627207:-7:abcdefgh;"},
        {"no cut without the option", false, false, "abcdefghijklmnopq", "1627207:-7", "",
         "1627207:-7:abcdefghijklmnopq;"},
        {"&quot; as two single quotes", false, false, "5&quot;屏", "1627207:28341", "1627207:28341:5''屏;", ""},
        {"page text is no pattern", false, false, "白.*", "1627207:28320", "1627207:28320:白.*;", ""},
    };
    for (const Case& c : cases) {
        ItemWork item;
        item.isTmall = c.tmall;
        item.categorySchema = std::make_shared<const std::string>(kColours);
        // The Tmall markup adds a title attribute with the shown name; the other markup has only
        // the span text.
        item.pageText = c.tmall
                            ? "<li data-value=\"" + c.pv + "\" title=\"" + c.shown + "\">\n<a href=\"#\"><span>" +
                                  c.shown + "</span></a></li>\n"
                            : "<li data-value=\"" + c.pv + "\">\n<a href=\"#\"><span>" + c.shown + "</span></a></li>\n";
        // The markup appears twice and every expectation is doubled, so repeated values are not
        // merged.
        item.pageText += item.pageText;
        ServiceAnswers requests;
        const Endpoints endpoints;
        StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
        context.options.zly = c.cut;
        SortSaleValues(item, context);
        EXPECT_EQ(item.salePvList, c.pv + ";" + c.pv + ";") << c.name;
        EXPECT_EQ(item.data.propAlias, c.alias + c.alias) << c.name;
        EXPECT_EQ(item.customValues, c.custom + c.custom) << c.name;
    }
}

// Without a schema even a standard vid is custom, and its pv is still listed.
TEST(SortSaleValues, EmptySchemaMakesEveryValueCustom) {
    ItemWork item;
    item.pageText = "<li data-value=\"1627207:28320\">\n<a href=\"#\"><span>白色</span></a></li>\n";
    ServiceAnswers requests;
    const Endpoints endpoints;
    StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    SortSaleValues(item, context);
    EXPECT_EQ(item.customValues, "1627207:28320:白色;");
    EXPECT_EQ(item.salePvList, "1627207:28320;");
}

}  // namespace
}  // namespace tallowin

namespace tallowin {
namespace {

// The market's sale-value markup read back by the schema stage and by the pictures' swatch pattern.
TEST(SaleValueMarkup, ReadsBackAsTheModelSays) {
    market::MarketState state{market::MarketOptions{}};
    // This host and port go into the picture addresses in the generated markup.
    state.httpHostPort = "127.0.0.1:8123";
    int items = 0;
    for (long long number = 610000000000LL; number < 610000000040LL; ++number) {
        const market::MarketItem model = market::MarketItemModel(std::to_string(number));
        ItemWork item;
        item.isTmall = model.tmall;
        item.pageText = market::SaleValueMarkup(model, state);
        item.categorySchema = std::make_shared<const std::string>(market::MarketCategorySchema(model.cid));
        ServiceAnswers requests;
        const Endpoints endpoints;
        StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
        SortSaleValues(item, context);
        std::string pvs, alias, custom;
        int swatches = 0;
        // Builds the expected lists from the model's own kinds: every value adds its pv, alias and
        // custom values also add pv:name, and each value with a picture path counts as one swatch.
        for (const market::MarketSaleValue& value : model.saleValues) {
            const std::string pv = value.pid + ":" + value.vid;
            pvs += pv + ";";
            if (value.kind == market::SaleValueKind::Alias)
                alias += pv + ":" + value.name + ";";
            if (value.kind == market::SaleValueKind::Custom)
                custom += pv + ":" + value.name + ";";
            swatches += value.picturePath.empty() ? 0 : 1;
        }
        EXPECT_EQ(item.salePvList, pvs) << number;
        EXPECT_EQ(item.data.propAlias, alias) << number;
        EXPECT_EQ(item.customValues, custom) << number;
        RegexObject pictures;
        // The swatch pattern: a data-value, then a link whose background url ends in jpg, gif or
        // png.
        pictures.Create(
            R"~(<li data-value="(.*?)".*?>\s*?<a.*?style="background:url\((.*?(jpg|gif|png))_.*? center no-repeat;">)~");
        EXPECT_EQ(pictures.Execute(item.pageText), swatches) << number;
        if (swatches > 0) {
            // The text that SubMatchText(1, 2) returns must begin with the local market's sku
            // picture path.
            EXPECT_EQ(pictures.SubMatchText(1, 2).rfind("//127.0.0.1:8123/pictures/sku/", 0), 0u) << number;
        }
        ++items;
    }
    // Shows that the loop ran all forty item numbers.
    EXPECT_EQ(items, 40);
}

}  // namespace
}  // namespace tallowin
