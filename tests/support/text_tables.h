#pragma once
// Tables of what the engine's text functions give for every GBK two-byte sequence, every BMP character, the
// half-width/full-width cut of sale names and MD5 of a set of inputs, one case a line. The Linux build (ICU,
// OpenSSL) and the Windows build (the system's code pages, CNG) must print the same tables: the Windows stage
// writes them with `text-tables` and compares under Wine.

#include <string>

namespace testing_support {

std::string TextTables();

}  // namespace testing_support
