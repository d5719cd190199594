/*
 * Recognises a picture's type from its first bytes, inflates gzip streams, and pulls one named
 * entry out of a ZIP archive held in memory. ZIP reading goes through minizip with callbacks over
 * a MemoryFile, so the archive never touches disk. ArchiveReader wires those callbacks, opens the
 * handle and closes it. Both inflation paths read in fixed blocks and stop at
 * CurrentSizeLimits().maxInflatedBytes. Each block is checked against the room left before it is
 * appended.
 */
#include "web/bytes.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "web/limits.h"

namespace tallowin {
namespace {

// Each byte as "00" when zero, else upper-case hexadecimal without a leading zero; so different byte
// sequences can share a text, which the table below was written against.
std::string SignatureText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Only the first 10 bytes are read. As an example of a shared text, bytes 0x01 0x23 give
    // "1"+"23" and bytes 0x12 0x03 give "12"+"3", both "123".
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 10); ++i) {
        const auto value = static_cast<unsigned char>(bytes[i]);
        if (value == 0) {
            out += "00";
            continue;
        }
        if (value >= 16) {
            out += kDigits[value >> 4];
        }
        out += kDigits[value & 0x0F];
    }
    return out;
}

// ---- reading a ZIP archive held in memory ----

struct MemoryFile {
    std::string_view data;
    // Next byte to read; ReadMemory and SeekMemory keep it within 0..data.size().
    std::size_t position = 0;
};

voidpf ZCALLBACK OpenMemory(voidpf opaque, const void* /*filename*/, int mode) {
    // Writing is refused; for reading, the opaque pointer, the MemoryFile, becomes the stream that
    // every other callback receives.
    return (mode & ZLIB_FILEFUNC_MODE_WRITE) != 0 ? nullptr : opaque;
}

uLong ZCALLBACK ReadMemory(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    // Reads short at the end of the data and returns 0 once nothing is left, which minizip takes
    // as end of input.
    const std::size_t count = std::min<std::size_t>(size, file->data.size() - file->position);
    if (count > 0) {
        std::memcpy(buffer, file->data.data() + file->position, count);
    }
    file->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK WriteMemory(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buffer*/, uLong /*size*/) {
    return 0;
}

ZPOS64_T ZCALLBACK TellMemory(voidpf /*opaque*/, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->position;
}

long ZCALLBACK SeekMemory(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = file->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = file->data.size();
            break;
        default:
            return -1;
    }
    // The offset is checked against the bytes remaining after `base`, so the position never passes
    // the end: with 100 bytes, SEEK_END with offset 0 succeeds and offset 1 gives -1.
    if (offset > file->data.size() - base) {
        return -1;
    }
    file->position = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK CloseMemory(voidpf /*opaque*/, voidpf /*stream*/) {
    // Nothing is owned by the stream, so closing and error queries have nothing to do.
    return 0;
}

int ZCALLBACK ErrorMemory(voidpf /*opaque*/, voidpf /*stream*/) {
    return 0;
}

class ArchiveReader {
public:
    explicit ArchiveReader(std::string_view archive) : file_{archive, 0} {
        zlib_filefunc64_def functions{};
        functions.zopen64_file = OpenMemory;
        functions.zread_file = ReadMemory;
        functions.zwrite_file = WriteMemory;
        functions.ztell64_file = TellMemory;
        functions.zseek64_file = SeekMemory;
        functions.zclose_file = CloseMemory;
        functions.zerror_file = ErrorMemory;
        // Every callback gets the address of `file_`, so the handle depends on this object staying
        // in place.
        functions.opaque = &file_;
        handle_ = unzOpen2_64("memory", &functions);
    }
    ~ArchiveReader() {
        if (handle_ != nullptr) {
            unzClose(handle_);
        }
    }
    // The handle holds the address of `file_` and is closed once in the destructor, so a copy
    // could not share it.
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    unzFile handle() const { return handle_; }

    // Makes the entry whose stored name is exactly `name` the current one; its header is left in `info`.
    bool Locate(std::string_view name, unz_file_info64& info) {
        // One byte more than `name` lets minizip store the name with its terminator. A longer
        // stored name is cut short, so `size_filename` is compared first: "a.txt.bak" (9) never
        // matches "a.txt" (5) even though its first bytes do.
        std::vector<char> stored(name.size() + 1);
        for (int rc = unzGoToFirstFile(handle_); rc == UNZ_OK; rc = unzGoToNextFile(handle_)) {
            if (unzGetCurrentFileInfo64(handle_, &info, stored.data(), static_cast<uLong>(stored.size()), nullptr, 0,
                                        nullptr, 0) != UNZ_OK) {
                return false;
            }
            if (info.size_filename == name.size() && std::memcmp(stored.data(), name.data(), name.size()) == 0) {
                return true;
            }
        }
        return false;
    }

private:
    MemoryFile file_;
    unzFile handle_ = nullptr;
};

}  // namespace

std::string ImageTypeOf(std::string_view bytes) {
    struct Signature {
        std::string_view prefix;
        std::string_view type;
    };
    static constexpr std::array<Signature, 11> kTable = {{
        {"FFD8", "jpg"},
        {"0000100000", "tga"},
        {"474946383961", "gif"},
        {"474946383761", "gif"},
        {"89504E47", "png"},
        {"424D", "bmp"},
        {"4D4D", "tiff"},
        {"4949", "tiff"},
        {"00001001002020", "ico"},
        {"464F524D", "iff"},
        {"52494646", "ani"},
    }};
    const std::string signature = SignatureText(bytes);
    // Entries are tried in table order and the first matching prefix wins.
    for (const Signature& entry : kTable) {
        if (signature.starts_with(entry.prefix)) {
            return std::string(entry.type);
        }
    }
    // An unknown signature text such as "A0010" gives "A0010.JPG". Empty input gives the empty
    // text, which matches no prefix and yields ".JPG".
    return signature.substr(0, 10) + ".JPG";
}

std::string GzipInflate(std::string_view bytes, InflateEnd* end) {
    constexpr std::size_t kBlock = 8192;
    const std::size_t limit = CurrentSizeLimits().maxInflatedBytes;
    // Starts as Truncated so that every exit not marked Whole or Cut reports a stream that ended
    // early or failed.
    InflateEnd how = InflateEnd::Truncated;
    std::string result;
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a bare zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        if (end != nullptr) {
            *end = how;
        }
        return result;
    }
    std::array<unsigned char, kBlock> output{};
    std::size_t position = 0;
    for (;;) {
        // Up to 8192 input bytes are offered from `position` each pass. Input inflate did not
        // consume is offered again next pass, since only `consumed` advances `position`.
        const std::size_t blockSize = std::min(kBlock, bytes.size() - position);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + position));
        stream.avail_in = static_cast<uInt>(blockSize);
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const std::size_t consumed = blockSize - stream.avail_in;
        const std::size_t produced = output.size() - stream.avail_out;
        // `result` never exceeds `limit`, so the subtraction cannot wrap. Once a block would pass
        // it, everything is dropped, so a partial output is never returned as Cut.
        if (produced > limit - result.size()) {
            how = InflateEnd::Cut;
            result.clear();
            break;
        }
        result.append(reinterpret_cast<const char*>(output.data()), produced);
        position += consumed;
        if (rc == Z_STREAM_END) {
            // Another member may follow; bytes after the last member that start no member are left alone, as
            // gzip itself leaves them.
            const std::string_view rest = bytes.substr(position);
            // 0x1F 0x8B are the two magic bytes that start every gzip member; anything else after
            // a finished member ends the stream as Whole.
            if (rest.size() < 2 || rest[0] != '\x1F' || rest[1] != '\x8B') {
                how = InflateEnd::Whole;
                break;
            }
            // Reset keeps the gzip mode, so the next member is read with its own header.
            if (inflateReset(&stream) != Z_OK) {
                break;
            }
            continue;
        }
        // A truncated stream leaves inflate asking for more while nothing moves: stop with what there is.
        if (rc != Z_OK || (consumed == 0 && produced == 0)) {
            break;
        }
    }
    inflateEnd(&stream);
    if (end != nullptr) {
        *end = how;
    }
    return result;
}

std::optional<std::string> ZipEntry(std::string_view archive, std::string_view name, ZipFault* fault) {
    auto failed = [fault](ZipFault why) -> std::optional<std::string> {
        if (fault != nullptr) {
            *fault = why;
        }
        return std::nullopt;
    };
    // An empty archive counts as corrupt; an empty name cannot match any entry.
    if (archive.empty() || name.empty()) {
        return failed(archive.empty() ? ZipFault::Corrupt : ZipFault::NoEntry);
    }
    const std::size_t limit = CurrentSizeLimits().maxInflatedBytes;
    ArchiveReader reader(archive);
    unz_file_info64 info{};
    if (reader.handle() == nullptr) {
        return failed(ZipFault::Corrupt);
    }
    if (!reader.Locate(name, info)) {
        return failed(ZipFault::NoEntry);
    }
    // A size the header already puts past the limit is refused before any byte is inflated.
    if (info.uncompressed_size > limit) {
        return failed(ZipFault::TooLarge);
    }
    if (unzOpenCurrentFile(reader.handle()) != UNZ_OK) {
        return failed(ZipFault::Corrupt);  // encrypted, or a compression method other than stored and deflate
    }
    // The header's size is the archive's word only; the count below is what holds.
    std::string content;
    std::array<char, 16384> buffer{};
    ZipFault why = ZipFault::None;
    for (;;) {
        const int read = unzReadCurrentFile(reader.handle(), buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read < 0) {
            why = ZipFault::Corrupt;
            break;
        }
        // Tested before `read == 0` so a zero-length read never trips it. A block that would pass
        // the limit ends the read as TooLarge, and nothing is appended.
        if (static_cast<std::size_t>(read) > limit - content.size()) {
            why = ZipFault::TooLarge;
            break;
        }
        if (read == 0) {
            break;
        }
        content.append(buffer.data(), static_cast<std::size_t>(read));
    }
    // Closing checks the CRC once the whole entry was read.
    const int closed = unzCloseCurrentFile(reader.handle());
    // A count that differs from the header's size is taken as corruption, even when the CRC check
    // passed.
    if (why == ZipFault::None && (closed != UNZ_OK || content.size() != info.uncompressed_size)) {
        why = ZipFault::Corrupt;
    }
    if (why != ZipFault::None) {
        return failed(why);
    }
    if (fault != nullptr) {
        *fault = ZipFault::None;
    }
    return content;
}

}  // namespace tallowin
