#pragma once
// The two Taobao Assistant layouts: their headers and one record line per item. Quoted fields are enclosed in
// the placeholder "|*|", which becomes a double quote when the package is written.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "package/item_record.h"

namespace tallowin {

inline constexpr std::string_view kQuoteMark = "|*|";

// 4 (Taobao Assistant 4.x, 46 columns) or 5 (5.x, 51 columns); any other value means 5.
int NormalLayout(int packageLayout);
int ColumnCount(int packageLayout);

// The 0-based column of a field in the layout (its first, when two columns hold it); -1 when the layout has none.
int FieldColumn(int packageLayout, std::string ItemData::*field);

// The 0-based column of the picture entries ("新图片") in the layout.
std::size_t PictureColumn(int packageLayout);

// The header lines of the layout, each ending "\r\n".
std::string PackageHeader(int packageLayout);

// The layout's column names in order: the English ones of the 5.x header's second line, or the Chinese ones (the
// 4.x header, the 5.x header's third line).
std::vector<std::string_view> ColumnNames(int packageLayout, bool english);

// A record line as this program writes it into a package file, from its field values in the layout's column order:
// each column quoted as its layout quotes it (or when its value needs quotes), closed by "\r\n".
std::string PackageFileRecord(const std::vector<std::string>& fields, int packageLayout);

// One record line closed by "\r\n". No side effects. Values hold their quotes single: every double quote of a
// quoted value is doubled here, and "|*|" inside a value stands for a double quote of the value, so page text can
// never end a field. An unquoted column whose value holds a quote, a comma or a line break is quoted.
// `tmallItemHost` goes into the 4.x item address column.
std::string AssembleRecord(const ItemData& item, int packageLayout, std::string_view tmallItemHost);

// The values of a record read back from a package (the fields of one line, as SplitRecord gives them): what
// AssembleRecord made them of, so that assembling them again gives the same record. Columns beyond the line's are
// empty.
ItemData RecordData(const std::vector<std::string>& fields, int packageLayout);

// A value as it stands between the marks of a quoted field in the body.
std::string EscapeQuotedValue(std::string_view value);

enum class BodyPart {
    Separator,  // "," or "\r\n"
    Plain,      // an unquoted value
    Quoted,     // a quoted value without its marks, quotes doubled
};

// Walks a package body field by field. A quoted field ends at the first mark followed by a field end, so a value
// ending in "|*" is read whole.
void ForEachBodyPart(std::string_view body, const std::function<void(std::string_view, BodyPart)>& visit);

// A record line's field values, the line as the workers build it (quoted fields between "|*|" marks) or as a
// package file holds it (CSV, "\r\n" or no line end); empty when the line is not well formed.
std::vector<std::string> RecordFields(std::string_view record);

}  // namespace tallowin
