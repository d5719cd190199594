// An item page through the title stage into a record and the package file: whatever the page holds, the file
// reads back strictly with the layout's column count and the title as the stage found it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "collector/detail_title.h"
#include "fuzz_support.h"
#include "package/clean_body.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "strict_csv.h"
#include "web/codepage.h"
#include "web/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int layout = (data[0] & 1) != 0 ? 4 : 5;
    const std::vector<std::string> piece = fuzzing::Pieces(data + 1, size - 1, 4);
    tallowin::ItemData item;
    item.title = tallowin::FindTitle(tallowin::DecodePage(piece[0]));
    item.description = tallowin::DecodePage(piece[1]);
    item.subtitle = tallowin::DecodePage(piece[2]);
    item.foodparame = tallowin::DecodePage(piece[3]);
    item.num_id = "1";
    const std::string body = tallowin::AssembleRecord(item, layout, "h") + tallowin::AssembleRecord({}, layout, "h");

    tallowin::OptionSnapshot options;
    options.qccx = (data[0] & 2) != 0;
    options.qcl = 1 + (data[0] >> 2) % 3;
    options.qcllr = piece[3];
    const std::string cleaned =
        tallowin::CleanPackageBody(body, tallowin::CleanVariant::EndOfRun, options, [](const std::string&) {});
    const std::string text = tallowin::GbkToUtf8(tallowin::PackageBytes(cleaned, layout));
    const strict_csv::Table table = strict_csv::Parse(text);
    if (!table.error.empty())
        std::abort();
    const auto& records = table.lines;
    const std::size_t header = layout == 4 ? 1 : 3;
    if (records.size() != header + 2)
        std::abort();
    for (std::size_t i = header; i < records.size(); ++i) {
        if (static_cast<int>(records[i].size()) != tallowin::ColumnCount(layout))
            std::abort();
    }
    // Without clean-up the title reads back as found, up to what GBK cannot hold and the control characters the
    // package writes as spaces.
    if (!options.qccx && options.qcl == 1) {
        std::string expected =
            tallowin::GbkToUtf8(tallowin::Utf8ToGbk(tallowin::ReplaceAll(item.title, tallowin::kQuoteMark, "\"")));
        std::replace_if(expected.begin(), expected.end(), tallowin::IsControlCharacter, ' ');
        if (records[header][0] != expected)
            std::abort();
    }
    return 0;
}
