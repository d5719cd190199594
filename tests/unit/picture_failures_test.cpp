// The list of a package's failed pictures: what it says about each, written and read back exactly, and a damaged
// list refused; a package file read back and one field of a record replaced.

#include "collector/picture_failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/picture_files.h"
#include "package/package_file.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "web/codepage.h"
#include "web/curl_transfer.h"

namespace {

using tallowin::FailedPicture;
using tallowin::PictureKind;

// The size limit passed is 100, so the 200-byte body is over it. With a transfer given, its status
// decides the reason; with none, the bytes decide (empty, the blank GIF, over the size limit, a
// 404 page).
TEST(FailedPictures, SayWhyAPictureDidNotCome) {
    tallowin::TransferTally timedOut;
    timedOut.lastStatus = tallowin::TransferStatus::TimedOut;
    tallowin::TransferTally reset;
    reset.lastStatus = tallowin::TransferStatus::Failed;
    tallowin::TransferTally notFound;
    // Only the HTTP status is set, with lastStatus left as constructed.
    notFound.lastHttpStatus = 404;
    const struct {
        std::string bytes;
        const tallowin::TransferTally* transfer;
        std::string reason;
    } cases[] = {
        {"", &timedOut, "请求超时"},
        {"", &reset, "连接失败，没有收到回答"},
        {"<html>404</html>", &notFound, "服务器回答 404"},
        {"", nullptr, "没有收到图片"},
        {std::string(tallowin::kBlankGif), nullptr, "收到的是1x1空白图片"},
        {std::string(200, 'x'), nullptr, "图片超过大小限制"},
        {"<h1>404 Not Found</h1>", nullptr, "收到的是“404”页面"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tallowin::PictureFailureReason(c.bytes, 100, c.transfer), c.reason) << c.reason;
}

// The values hold a tab, a backslash, CRLF, an entity, empty fields and a folder with a space, so
// the list's escaping must bring each of them back byte for byte.
TEST(FailedPictures, AListIsReadBackExactlyAndADamagedOneIsRefused) {
    tallowin::FailedPictureList list;
    list.pictureFolder = "/tmp/包 裹/items";
    list.packageLayout = 4;
    list.pictures = {
        {"600000000001", "标题\t带\\制表符", PictureKind::Main, "http://h/a.jpg", "0123456789abcdef0123456789abcdef",
         "请求超时"},
        {"600000000001", "标题", PictureKind::Sale, "http://h/b.jpg", "", "图片超过大小限制"},
        {"600000000002", "", PictureKind::Description, "http://h/c.jpg?a=1&amp;b=2", "", "服务器回答 500"},
        {"600000000002", "", PictureKind::MobileDescription, "http://h/c.jpg\r\n", "文件夹", "没有收到图片"},
    };
    const std::string text = tallowin::FailedPictureListText(list);
    tallowin::FailedPictureList back;
    std::string error;
    ASSERT_TRUE(tallowin::ParseFailedPictureList(text, back, &error)) << error;
    EXPECT_EQ(back.pictureFolder, list.pictureFolder);
    EXPECT_EQ(back.packageLayout, 4);
    EXPECT_EQ(back.pictures, list.pictures);
    // Timeouts and server errors may be tried again, but a picture over the size limit may not.
    EXPECT_TRUE(list.pictures[0].Retryable());
    EXPECT_FALSE(list.pictures[1].Retryable());
    EXPECT_TRUE(list.pictures[2].Retryable());

    // The damaged lists are: empty, a wrong first line, an unknown kind "swatch", too few fields,
    // an unknown escape "\q", and a header with a layout line only.
    const std::string damaged[] = {
        "",
        "something else\nfolder\t/x\n",
        text.substr(0, text.find("picture\tsale")) + "picture\tswatch\t1\t2\t3\t4\t5\n",
        text + "picture\tmain\t1\t2\t3\n",
        text + "picture\tmain\t1\t2\thttp://x\t4\tbad \\q escape\n",
        "TALLOWIN-FAILED-PICTURES 1\nlayout\t5\n",
    };
    for (const std::string& bad : damaged) {
        EXPECT_FALSE(tallowin::ParseFailedPictureList(bad, back, &error)) << bad;
        // Each refusal must also say why.
        EXPECT_FALSE(error.empty());
    }
}

TEST(PackageFile, ReadsTheRecordsBackAndReplacesOneFieldKeepingTheOthersBytes) {
    tallowin::ItemData item;
    item.title = "标题, 带\"\"引号\"\"";  // quotes inside values come doubled, as the workers leave them
    item.num_id = "600000000001";
    item.description = "<IMG src=\"\"http://h/a.jpg\"\">\r\n第二行";
    const std::string csv =
        tallowin::PackageHeader(5) + tallowin::PackageBodyText(tallowin::AssembleRecord(item, 5, "detail.tmall.com"));
    tallowin::PackageFile package;
    std::string error;
    // ParsePackageBytes takes the GBK bytes, as a package file holds them.
    ASSERT_TRUE(tallowin::ParsePackageBytes(tallowin::Utf8ToGbk(csv), package, &error)) << error;
    ASSERT_EQ(package.layout, 5);
    ASSERT_EQ(package.records.size(), 1u);
    std::vector<std::string> fields;
    ASSERT_TRUE(tallowin::SplitRecord(package.records[0], fields));
    ASSERT_EQ(static_cast<int>(fields.size()), tallowin::ColumnCount(5));
    // The index is 0-based and used straight into the split fields; a negative value means the
    // layout has no such field.
    const int column = tallowin::FieldColumn(5, &tallowin::ItemData::description);
    ASSERT_GE(column, 0);
    const std::string before = package.records[0];
    // The new value holds quotes, so the replacement must quote it while every other field splits
    // back to its earlier value.
    ASSERT_TRUE(tallowin::ReplaceRecordField(package.records[0], static_cast<std::size_t>(column), "新的\"描述\""));
    std::vector<std::string> after;
    ASSERT_TRUE(tallowin::SplitRecord(package.records[0], after));
    ASSERT_EQ(after.size(), fields.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], i == static_cast<std::size_t>(column) ? "新的\"描述\"" : fields[i]) << i;
    // An index equal to the field count is past the end and is refused.
    EXPECT_FALSE(tallowin::ReplaceRecordField(package.records[0], fields.size(), "x"));

    // The broken inputs are: text that is no package, a quote never closed, a quote inside an
    // unquoted field, and a last record with no line end.
    const std::string broken[] = {"不是数据包", tallowin::PackageHeader(5) + "\"never closed,1\r\n",
                                  tallowin::PackageHeader(5) + "a,b\"c\r\n", tallowin::PackageHeader(5) + "no end"};
    for (const std::string& bad : broken)
        EXPECT_FALSE(tallowin::ParsePackageBytes(tallowin::Utf8ToGbk(bad), package, &error)) << bad;
}

}  // namespace
