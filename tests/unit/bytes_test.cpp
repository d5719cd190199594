/*
 * Checks three byte helpers against inputs the tests build themselves: ImageTypeOf names a picture
 * type from its leading bytes, GzipInflate unpacks gzip streams of one or more members, and
 * ZipEntry reads one named entry from a zip archive held in memory. Gzip and MakeZip make real
 * compressed data through zlib and minizip. NoisyText gives poorly compressible input, so the
 * streams cross 8 KiB block boundaries. ScopedInflateLimit changes the shared maxInflatedBytes
 * limit for one test and puts the earlier limits back when it goes out of scope, so a shrunken
 * limit does not carry into later tests.
 */
#include "web/bytes.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "web/limits.h"

using tallowin::GzipInflate;
using tallowin::ImageTypeOf;
using tallowin::ZipEntry;

namespace {

// Each int is narrowed to char, so values from 128 to 255, such as 0xFF, come out as that single
// byte.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// Data that deflate cannot shrink much, so the compressed stream spans several 8 KiB blocks.
std::string NoisyText(std::size_t size) {
    std::string out;
    // A fixed seed keeps the text the same from run to run, and with it every compressed size the
    // tests rely on.
    std::uint32_t state = 12345;
    while (out.size() < size) {
        // Linear congruential step; unsigned arithmetic wraps modulo 2^32, so the step is well
        // defined.
        state = state * 1103515245u + 12345u;
        // Maps bits 16 and up of the state onto 90 characters starting at '!', so every byte lies
        // between '!' and 'z'.
        out += static_cast<char>('!' + (state >> 16) % 90);
    }
    return out;
}

std::string Gzip(const std::string& data) {
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib write a gzip header and trailer instead of a zlib wrapper.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is the worst-case size for this input, so a single deflate call with Z_FINISH
    // can end the stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Shrinks the buffer from the bound to the bytes actually written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Swaps in a different maxInflatedBytes for the life of the object and leaves every other size
// limit as it was; copying is deleted, so the saved limits are written back by one destructor.
class ScopedInflateLimit {
public:
    explicit ScopedInflateLimit(std::size_t bytes) : saved_(tallowin::CurrentSizeLimits()) {
        tallowin::SizeLimits limits = saved_;
        limits.maxInflatedBytes = bytes;
        tallowin::SetSizeLimits(limits);
    }
    ~ScopedInflateLimit() { tallowin::SetSizeLimits(saved_); }
    ScopedInflateLimit(const ScopedInflateLimit&) = delete;
    ScopedInflateLimit& operator=(const ScopedInflateLimit&) = delete;

private:
    tallowin::SizeLimits saved_;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds the archive with minizip's writer in a temporary file and returns its bytes.
std::string MakeZip(const Entries& entries) {
    // minizip's writer works on a file path, so the archive is built in a temporary directory and
    // read back as bytes.
    testing_support::TempDir dir;
    const std::string path = (dir.path() / "a.zip").string();
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        // Each entry is deflated at zlib's default level with no extra field or comment, so
        // ZipEntry must inflate it to read it.
        EXPECT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the central directory; the bytes form a complete archive only after this
    // call.
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    return testing_support::ReadFileBytes(path);
}

}  // namespace

TEST(ImageTypeOf, SignatureTable) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Input that matches no signature comes back as the uppercase hex of at most five leading
    // bytes followed by ".JPG"; "GIF88a" is neither GIF87a nor GIF89a and so gets a hex name. Both
    // RIFF inputs, the bare one and the one with WEBP after it, are expected as "ani".
    const std::vector<Case> cases = {
        {Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}), "jpg"},
        {Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "png"},
        {"GIF89a\x01\x00", "gif"},
        {"GIF87a", "gif"},
        {"GIF88a", "4749463838.JPG"},
        {Bytes({'B', 'M', 0x36, 0x00}), "bmp"},
        {Bytes({'M', 'M', 0x00, 0x2A}), "tiff"},
        {Bytes({'I', 'I', 0x2A, 0x00}), "tiff"},
        {Bytes({0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x20, 0x00, 0x00}), "ico"},
        {Bytes({0x00, 0x00, 0x10, 0x00, 0x00, 0x00}), "tga"},
        {"FORM\x00\x00", "iff"},
        {"RIFF\x24\x00\x00\x00WEBPVP8 ", "ani"},
        {"RIFF", "ani"},
        {"<!DOCTYPE html><html>", "3C21444F43.JPG"},
        {Bytes({0xFF}), "FF.JPG"},
        {Bytes({0x00}), "00.JPG"},
        {Bytes({0x01, 0x02, 0x03}), "123.JPG"},  // one digit for values below 16
        {"", ".JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ImageTypeOf(c.bytes), c.expected);
    }
    // Five bytes give ten hex digits, plus the four characters of ".JPG", which makes 14.
    EXPECT_EQ(ImageTypeOf("<!DOCTYPE html>").size(), 14u);
}

TEST(GzipInflate, StreamLongerThanOneBlockComesBackWhole) {
    const std::string data = NoisyText(100'000);
    const std::string gz = Gzip(data);
    // Without this check the data might compress into fewer blocks, and the test would no longer
    // cover input read in several pieces.
    ASSERT_GT(gz.size(), 3u * 8192u);
    EXPECT_EQ(GzipInflate(gz), data);

    const std::string text(200'000, 'x');  // compresses to far less than one block, inflates to many
    EXPECT_EQ(GzipInflate(Gzip(text)), text);
    // An empty payload still makes a valid gzip member, and it must inflate to an empty string.
    EXPECT_EQ(GzipInflate(Gzip("")), "");
}

TEST(GzipInflate, TruncatedOrForeignDataGivesWhatWasProduced) {
    const std::string data = NoisyText(60'000);
    const std::string gz = Gzip(data);
    // The output for half the stream must be a shorter, non-empty prefix of the original, so what
    // inflated before the cut is kept.
    const std::string half = GzipInflate(gz.substr(0, gz.size() / 2));
    EXPECT_GT(half.size(), 0u);
    EXPECT_LT(half.size(), data.size());
    EXPECT_EQ(half, data.substr(0, half.size()));

    EXPECT_EQ(GzipInflate("<html>not gzip</html>"), "");
    EXPECT_EQ(GzipInflate(""), "");
    // Five bytes are fewer than the ten-byte gzip header, so nothing can be produced.
    EXPECT_EQ(GzipInflate(gz.substr(0, 5)), "");

    // Byte 2 of the gzip header holds the compression method, so the stream is unreadable from its
    // first member.
    std::string unknownMethod = gz;
    unknownMethod[2] = 7;  // only 8 (deflate) exists
    EXPECT_EQ(GzipInflate(unknownMethod), "");

    // end starts as Whole, so the check proves GzipInflate overwrites it. Foreign data is reported
    // as Truncated too.
    tallowin::InflateEnd end = tallowin::InflateEnd::Whole;
    EXPECT_EQ(GzipInflate(gz.substr(0, gz.size() / 2), &end), half);
    EXPECT_EQ(end, tallowin::InflateEnd::Truncated);
    GzipInflate("<html>not gzip</html>", &end);
    EXPECT_EQ(end, tallowin::InflateEnd::Truncated);
}

TEST(GzipInflate, EveryMemberOfAStreamInflates) {
    using tallowin::InflateEnd;
    const std::string noisy = NoisyText(30'000);
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
        InflateEnd end;
    };
    // Eight zero bytes after the last member start no member and leave end Whole. A second member
    // cut to 5,000 bytes keeps the first member's text and part of the second.
    const std::vector<Case> cases = {
        {"two members", Gzip("first") + Gzip("second"), "firstsecond", InflateEnd::Whole},
        {"members spanning blocks", Gzip(noisy) + Gzip("") + Gzip(noisy), noisy + noisy, InflateEnd::Whole},
        {"bytes after the last member that start none", Gzip("a") + std::string(8, '\0'), "a", InflateEnd::Whole},
        {"second member cut short", Gzip("a") + Gzip(noisy).substr(0, 5'000), "a" + noisy, InflateEnd::Truncated},
        {"one member", Gzip("only"), "only", InflateEnd::Whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from Cut, a value no case expects, so each call must set end itself.
        InflateEnd end = InflateEnd::Cut;
        const std::string out = GzipInflate(c.input, &end);
        if (c.end == InflateEnd::Whole) {
            EXPECT_EQ(out, c.expected);
        } else {  // what came before the fault: the first member and a part of the second
            EXPECT_GT(out.size(), 1u);
            EXPECT_LT(out.size(), c.expected.size());
            EXPECT_EQ(out, c.expected.substr(0, out.size()));
        }
        EXPECT_EQ(end, c.end);
    }
}

TEST(GzipInflate, OutputPastTheSizeLimitIsCutAndGivesNothing) {
    using tallowin::InflateEnd;
    // The 500,000 bytes are over the 10,000-byte limit, so the result is empty rather than the
    // first 10,000 bytes.
    const std::string text(500'000, 'z');
    const ScopedInflateLimit limit(10'000);
    InflateEnd end = InflateEnd::Whole;
    EXPECT_EQ(GzipInflate(Gzip(text), &end), "");
    EXPECT_EQ(end, InflateEnd::Cut);
    // The limit counts over all members.
    EXPECT_EQ(GzipInflate(Gzip(std::string(6'000, 'a')) + Gzip(std::string(6'000, 'b')), &end), "");
    EXPECT_EQ(end, InflateEnd::Cut);
    // Exactly at the limit is whole.
    EXPECT_EQ(GzipInflate(Gzip(text.substr(0, 10'000)), &end), text.substr(0, 10'000));
    EXPECT_EQ(end, InflateEnd::Whole);
}

TEST(ZipEntry, ReadsOnlyTheEntryWithExactlyThatName) {
    const std::string big = NoisyText(50'000);
    // 1234.TXT and 1234.txt are both stored, so a lookup that ignored case would return the wrong
    // one; big.txt spans several blocks.
    const std::string archive = MakeZip({
        {"../evil.txt", "evil"},
        {"sub/../x", "sneaky"},
        {"1234.TXT", "upper"},
        {"1234.txt", "cid data"},
        {"big.txt", big},
    });
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    };
    // Names containing ".." are read back only under their literal names, never as a resolved "x"
    // or "evil.txt". A trailing space, a dropped letter or an appended NUL byte (the nine-byte
    // string) finds nothing.
    const std::vector<Case> cases = {
        {"1234.txt", "cid data"},
        {"1234.TXT", "upper"},
        {"big.txt", big},
        {"../evil.txt", "evil"},
        {"evil.txt", std::nullopt},
        {"x", std::nullopt},
        {"sub/x", std::nullopt},
        {"1234.tx", std::nullopt},
        {"1234.txt ", std::nullopt},
        {std::string("1234.txt\0", 9), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZipEntry(archive, c.name), c.expected);
    }
}

TEST(ZipEntry, CorruptTruncatedOrEmptyArchivesGiveNothing) {
    const std::string content = NoisyText(20'000);
    const std::string archive = MakeZip({{"a.txt", content}});
    // The intact archive must read back before any damaged copy is tried.
    ASSERT_EQ(ZipEntry(archive, "a.txt"), content);

    EXPECT_EQ(ZipEntry("", "a.txt"), std::nullopt);
    EXPECT_EQ(ZipEntry("PK\x03\x04 not really", "a.txt"), std::nullopt);
    // Cutting the archive in half drops the central directory at its end; cutting ten bytes breaks
    // the end-of-central-directory record, which is at least 22 bytes long.
    EXPECT_EQ(ZipEntry(archive.substr(0, archive.size() / 2), "a.txt"), std::nullopt);
    EXPECT_EQ(ZipEntry(archive.substr(0, archive.size() - 10), "a.txt"), std::nullopt);

    std::string flipped = archive;
    flipped[60] ^= 0x5A;  // inside the deflated data
    EXPECT_EQ(ZipEntry(flipped, "a.txt"), std::nullopt);

    // A central directory that understates the size: the entry is cut short and fails its CRC.
    std::string understated = archive;
    // With one entry, the first central header is the right one. Its bytes 24 to 27 hold the
    // uncompressed size, little-endian, and are set to 10 here.
    const std::size_t central = understated.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    understated[central + 24] = 10;
    understated[central + 25] = 0;
    understated[central + 26] = 0;
    understated[central + 27] = 0;
    EXPECT_EQ(ZipEntry(understated, "a.txt"), std::nullopt);
}

TEST(ZipEntry, EntryLargerThanTheLimitIsRefused) {
    const std::string archive = MakeZip({{"small.txt", std::string(1'000, 's')}, {"big.txt", std::string(5'000, 'b')}});
    // At 4,096 bytes, the 5,000-byte entry is over the limit and the 1,000-byte one is under it.
    const ScopedInflateLimit limit(4'096);
    // Every call writes fault: TooLarge for the big entry, None again after a success, and NoEntry
    // for a missing name.
    tallowin::ZipFault fault = tallowin::ZipFault::None;
    EXPECT_EQ(ZipEntry(archive, "big.txt", &fault), std::nullopt);
    EXPECT_EQ(fault, tallowin::ZipFault::TooLarge);
    EXPECT_EQ(ZipEntry(archive, "small.txt", &fault), std::string(1'000, 's'));
    EXPECT_EQ(fault, tallowin::ZipFault::None);
    EXPECT_EQ(ZipEntry(archive, "none.txt", &fault), std::nullopt);
    EXPECT_EQ(fault, tallowin::ZipFault::NoEntry);
}
