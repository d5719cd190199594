#pragma once
// The check every package body passes before it is written: each record has its layout's column count and
// balanced quotes, characters GBK cannot hold are counted (they are written as "?"), and the picture files the
// records name exist. It reports; it never changes what is written.

#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

struct PackageCheck {
    int records = 0;
    int wrongColumnCount = 0;  // records whose field count is not the layout's
    int unbalancedQuotes = 0;  // records with a quoted field that never closes, or a stray quote
    int nonGbkCharacters = 0;  // characters written as "?"
    int nonGbkRecords = 0;     // records holding such characters
    int nonGbkTitles = 0;      // titles holding such characters
    int nonGbkValues = 0;      // other values (fields but the title) holding such characters
    int missingPictures = 0;   // picture entries whose file is not in the picture folder
    int recordsWithMissingPictures = 0;
    int controlCharacters = 0;  // control characters in values, written as spaces
    int controlRecords = 0;     // records holding such characters

    // The counts of two runs of records, as one check of both gives them.
    PackageCheck& operator+=(const PackageCheck& other);

    bool AllWell() const {
        return wrongColumnCount == 0 && unbalancedQuotes == 0 && nonGbkCharacters == 0 && missingPictures == 0 &&
               controlCharacters == 0;
    }
};

// The names of a record's picture entries ("name:1:0:|;name:2:0:value|;", or with an address after the "|":
// "name:1:0:|https://…;"), each the text before the entry's first ":", the name of a .tbi file of the picture
// folder, in order; entries without a name are left out.
std::vector<std::string_view> PictureEntryNames(std::string_view field);

// `body` as the workers built it (records closed by "\r\n", quoted fields between "|*|" marks); `pictureFolder` is
// outputFolder + packageName (empty: pictures are not looked for).
PackageCheck CheckPackageBody(std::string_view body, int packageLayout, const std::string& pictureFolder);

// The same check on records as a package file holds them (CSV text after the header, UTF-8).
PackageCheck CheckPackageRecords(std::string_view records, int packageLayout, const std::string& pictureFolder);

// One log message (without time stamp, "\r\n" at the end) when anything is off; "" when all is well.
std::string PackageCheckSummary(const PackageCheck& check);

}  // namespace tallowin
