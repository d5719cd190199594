// text-tables: prints the text tables of tests/support/text_tables.h, which the Windows build compares with its own.

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "text_tables.h"

int main() {
#ifdef _WIN32
    // The bytes as they are: a Windows program's standard output would otherwise turn "\n" into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::string tables = testing_support::TextTables();
    return std::fwrite(tables.data(), 1, tables.size(), stdout) == tables.size() ? 0 : 1;
}
