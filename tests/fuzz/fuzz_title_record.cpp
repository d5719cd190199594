// An item page through the title stage into a record and the package file: whatever the page holds, the file
// reads back strictly with the layout's column count and the title as the stage found it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "collector/detail_title.h"
#include "fuzz_support.h"
#include "package/clean_body.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "web/codepage.h"
#include "web/text.h"

namespace {

// Strict CSV: the records of the text, or abort on a quote out of place.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    std::size_t i = 0;
    bool started = false;
    while (i < text.size()) {
        if (!started && text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size())
                    std::abort();
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                } else if (text[i] == '"') {
                    ++i;
                    break;
                } else {
                    field += text[i++];
                }
            }
            if (i < text.size() && text[i] != ',' && text.compare(i, 2, "\r\n") != 0)
                std::abort();
            started = true;
        } else if (text[i] == ',') {
            records.back().push_back(field);
            field.clear();
            started = false;
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            records.back().push_back(field);
            field.clear();
            started = false;
            records.emplace_back();
            i += 2;
        } else {
            if (text[i] == '"' || text[i] == '\r' || text[i] == '\n')
                std::abort();
            field += text[i++];
            started = true;
        }
    }
    records.pop_back();  // after the last "\r\n"
    return records;
}

}  // namespace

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
    const auto records = ReadCsv(text);
    const std::size_t header = layout == 4 ? 1 : 3;
    if (records.size() != header + 2)
        std::abort();
    for (std::size_t i = header; i < records.size(); ++i) {
        if (static_cast<int>(records[i].size()) != tallowin::ColumnCount(layout))
            std::abort();
    }
    // Without clean-up the title reads back as found, up to what GBK cannot hold.
    if (!options.qccx && options.qcl == 1) {
        const std::string expected =
            tallowin::GbkToUtf8(tallowin::Utf8ToGbk(tallowin::ReplaceAll(item.title, tallowin::kQuoteMark, "\"")));
        if (records[header][0] != expected)
            std::abort();
    }
    return 0;
}
