// text-tables: prints the text tables of tests/support/text_tables.h, which the Windows build compares with its own.

#include <cstdio>

#include "text_tables.h"

int main() {
    const std::string tables = testing_support::TextTables();
    return std::fwrite(tables.data(), 1, tables.size(), stdout) == tables.size() ? 0 : 1;
}
