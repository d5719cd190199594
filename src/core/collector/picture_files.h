#pragma once
// Names, paths and whole writes of picture files. Names made from a title stay inside the picture folder on
// Windows and Linux alike.

#include <string>
#include <string_view>

namespace tallowin {

// The item folder name: the title without "/", "\", ".", "%", " ", ":", tab, "*", "?", double quote, ">", "<", "|"
// control characters and characters GBK cannot hold; a reserved device name (CON, NUL, COM1, ...) gets a "_"; at most
// kMaxFolderNameBytes UTF-8 bytes, never cutting a character. May be empty.
inline constexpr std::size_t kMaxFolderNameBytes = 120;
std::string ItemFolderName(std::string_view title);

enum class PathStyle { Windows, Posix };
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The folder the description pictures of an item go to: the picture folder itself when the name is empty.
std::string ItemFolderPath(std::string_view pictureFolder, std::string_view folderName,
                           PathStyle style = kNativePathStyle);
// What a description puts in place of a picture address. Windows: "file:///" + item folder + "\" + file name
// (without "file:///" for the mobile description). Elsewhere: "file://" + the absolute path with "%", "#" and "?"
// percent-encoded, and the plain absolute path for the mobile description.
std::string LocalReference(std::string_view itemFolder, std::string_view fileName, bool fileAddress,
                           PathStyle style = kNativePathStyle);

// The 1x1 GIF89a that picture servers answer for a picture they do not have.
extern const std::string_view kBlankGif;
// Empty, the blank GIF, too large, or a "404" before the first zero byte.
bool PictureFailed(std::string_view bytes, std::size_t maxBytes);

// The time stamp that names a main or sale-property picture: the millisecond text, but never the same twice in
// the process, so that pictures named in one millisecond get distinct names.
std::string NextPictureStamp();

// Creates the folder unless a file or folder of that name exists.
void EnsureFolder(const std::string& path);

}  // namespace tallowin
