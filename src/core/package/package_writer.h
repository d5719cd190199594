#pragma once
// The package file's bytes are built once in memory; a sink puts them somewhere.

#include <functional>
#include <string>
#include <string_view>

namespace tallowin {

// The header of the layout followed by the cleaned body with every "|*|" turned into a double quote, as GBK
// bytes without a byte-order mark; characters GBK cannot hold become "?", and control characters spaces.
std::string PackageBytes(std::string_view cleanedBody, int packageLayout);
// The body's part of it before the code page: UTF-8 CSV records, each closed by "\r\n".
std::string PackageBodyText(std::string_view cleanedBody);

// The same two a piece at a time, so that a large package is never held whole a second time: each piece is whole
// records (about a mebibyte), so the pieces joined are the text above. `write` returns false to end the walk,
// which then returns false.
using PieceWriter = std::function<bool(std::string_view piece)>;
bool ForEachPackageTextPiece(std::string_view cleanedBody, const PieceWriter& write);
bool ForEachPackageBytesPiece(std::string_view cleanedBody, int packageLayout, const PieceWriter& write);
// UTF-8 text as GBK bytes (characters GBK cannot hold as "?"), a slice of a few hundred KiB at a time, each cut
// before an ASCII character so that the slices joined are the whole text converted.
bool WriteAsGbk(std::string_view text, const PieceWriter& write);

// Appends a record to a run's body, which grows by a quarter at a time rather than doubling: the body is the
// largest thing a run holds, and its spare room stays held while the package is written.
void AppendRecordToBody(std::string& body, std::string_view record);

// A value's control characters, which listing tools read as the end of a value or of the file: every C0 control
// but tab, carriage return and line feed (which a quoted value holds). Each becomes a space in the package.
bool IsControlCharacter(char c);
std::size_t CountControlCharacters(std::string_view value);

class PackageSink {
public:
    virtual ~PackageSink() = default;
    // False with a one-line reason when the bytes did not arrive whole.
    virtual bool Write(std::string_view bytes, std::string* error) = 0;
    // The same bytes a piece at a time: `produce` hands them to the writer it is given, in order. A sink that
    // cannot take pieces gets them joined.
    virtual bool WritePieces(const std::function<bool(const PieceWriter& write)>& produce, std::string* error) {
        std::string bytes;
        produce([&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        });
        return Write(bytes, error);
    }
};

// Writes the file whole: a temporary file beside the target, then renamed over it.
class FileSink final : public PackageSink {
public:
    explicit FileSink(std::string path) : path_(std::move(path)) {}
    bool Write(std::string_view bytes, std::string* error) override;
    bool WritePieces(const std::function<bool(const PieceWriter& write)>& produce, std::string* error) override;

private:
    std::string path_;
};

class MemorySink final : public PackageSink {
public:
    bool Write(std::string_view bytes, std::string* /*error*/) override {
        bytes_.assign(bytes);
        return true;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace tallowin
