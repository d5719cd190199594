/*
 * Describes the two package layouts as tables of columns, each tied to an ItemData member or to a
 * fixed text, with a flag for whether its cell is quoted, and every function here picks its table
 * through NormalLayout. AssembleRecord turns an item into one body line whose quoted cells sit
 * between "|*|" marks, while PackageFileRecord writes a line from values already in column order.
 * ForEachBodyPart and RecordFields walk such lines back into field values, and RecordData maps
 * those values onto an ItemData through the same table, skipping the fixed columns and the 4.x
 * extras AssembleRecord adds.
 */
#include "package/record_layout.h"

#include <functional>
#include <vector>

#include "package/package_file.h"
#include "web/csv_cell.h"
#include "web/text.h"

namespace tallowin {
namespace {

// One column of a layout; a table's order is the column order of its header and of every record.
struct Column {
    std::string_view english;  // 5.x header line 2; empty in the 4.x table
    std::string_view chinese;
    // The field's value; a column without one holds `literal`.
    std::string ItemData::*field = nullptr;
    // Read only when `field` is null; an empty literal gives an empty cell.
    std::string_view literal;
    // Whether the cell is enclosed in quotes even when its value would not need them.
    bool quoted = false;
};

using Q = ItemData;

// The 4.x table has 46 columns, all with empty English names. The item number fills two of them,
// "宝贝编号" quoted and "数字ID" unquoted, so FieldColumn and RecordData see only the first.
const std::vector<Column>& Columns4() {
    static const std::vector<Column> columns = {
        {"", "宝贝名称", &Q::title, "", true},
        {"", "宝贝类目", &Q::cid, "", false},
        {"", "店铺类目", &Q::seller_cids, "", true},
        {"", "新旧程度", nullptr, "0", false},
        {"", "省", &Q::location_state, "", true},
        {"", "城市", &Q::location_city, "", true},
        {"", "出售方式", nullptr, "1", true},
        {"", "宝贝价格", &Q::price, "", false},
        {"", "加价幅度", nullptr, "0", false},
        {"", "宝贝数量", &Q::num, "", false},
        {"", "有效期", &Q::valid_thru, "", false},
        {"", "运费承担", &Q::freight_payer, "", false},
        {"", "平邮", &Q::post_fee, "", false},
        {"", "EMS", &Q::ems_fee, "", false},
        {"", "快递", &Q::express_fee, "", false},
        {"", "付款方式", nullptr, "", false},
        {"", "支付宝", nullptr, "", false},
        {"", "发票", nullptr, "0", false},
        {"", "保修", &Q::has_warranty, "", false},
        {"", "自动重发", nullptr, "1", false},
        {"", "放入仓库", nullptr, "0", false},
        {"", "橱窗推荐", nullptr, "1", false},
        {"", "开始时间", &Q::list_time, "", true},
        {"", "心情故事", nullptr, "", false},
        {"", "宝贝描述", &Q::description, "", true},
        {"", "宝贝图片", nullptr, "", false},
        {"", "宝贝属性", &Q::cateProps, "", true},
        {"", "团购价", nullptr, "", false},
        {"", "最小团购件数", nullptr, "", false},
        {"", "邮费模版ID", nullptr, "0", false},
        {"", "会员打折", nullptr, "0", false},
        {"", "修改时间", &Q::modified, "", true},
        {"", "上传状态", &Q::upload_fail_msg, "", false},
        {"", "图片状态", nullptr, "", false},
        {"", "返点比例", nullptr, "0", false},
        {"", "新图片", &Q::picture, "", true},
        {"", "视频", nullptr, "", true},
        {"", "销售属性组合", &Q::skuProps, "", true},
        {"", "用户输入ID串", &Q::inputPids, "", true},
        {"", "用户输入名-值对", &Q::inputValues, "", true},
        {"", "商家编码", &Q::outer_id, "", true},
        {"", "销售属性别名", &Q::propAlias, "", true},  // followed by ";" inside its quotes
        {"", "代充类型", nullptr, "0", false},
        {"", "宝贝编号", &Q::num_id, "", true},
        {"", "数字ID", &Q::num_id, "", false},
        {"", "宝贝链接", nullptr, "", true},  // the Tmall item address
    };
    return columns;
}

// The 5.x table has 51 columns, each with an English name, which the second header line uses.
const std::vector<Column>& Columns5() {
    static const std::vector<Column> columns = {
        {"title", "宝贝名称", &Q::title, "", true},
        {"cid", "宝贝类目", &Q::cid, "", false},
        {"seller_cids", "店铺类目", &Q::seller_cids, "", true},
        {"stuff_status", "新旧程度", nullptr, "1", false},
        {"location_state", "省", &Q::location_state, "", true},
        {"location_city", "城市", &Q::location_city, "", true},
        {"item_type", "出售方式", nullptr, "1", false},
        {"price", "宝贝价格", &Q::price, "", false},
        {"auction_increment", "加价幅度", nullptr, "0", false},
        {"num", "宝贝数量", &Q::num, "", false},
        {"valid_thru", "有效期", &Q::valid_thru, "", false},
        {"freight_payer", "运费承担", &Q::freight_payer, "", false},
        {"post_fee", "平邮", &Q::post_fee, "", false},
        {"ems_fee", "EMS", &Q::ems_fee, "", false},
        {"express_fee", "快递", &Q::express_fee, "", false},
        {"has_invoice", "发票", nullptr, "0", false},
        {"has_warranty", "保修", &Q::has_warranty, "", false},
        {"approve_status", "放入仓库", nullptr, "1", false},
        {"has_showcase", "橱窗推荐", nullptr, "0", false},
        {"list_time", "开始时间", &Q::list_time, "", true},
        {"description", "宝贝描述", &Q::description, "", true},
        {"cateProps", "宝贝属性", &Q::cateProps, "", true},
        {"postage_id", "邮费模版ID", nullptr, "0", false},
        {"has_discount", "会员打折", nullptr, "0", false},
        {"modified", "修改时间", &Q::modified, "", true},
        {"upload_fail_msg", "上传状态", &Q::upload_fail_msg, "", false},
        {"picture_status", "图片状态", nullptr, "", false},
        {"auction_point", "返点比例", nullptr, "0", false},
        {"picture", "新图片", &Q::picture, "", true},
        {"video", "视频", nullptr, "", true},
        {"skuProps", "销售属性组合", &Q::skuProps, "", true},
        {"inputPids", "用户输入ID串", &Q::inputPids, "", true},
        {"inputValues", "用户输入名-值对", &Q::inputValues, "", true},
        {"outer_id", "商家编码", &Q::outer_id, "", true},
        {"propAlias", "销售属性别名", &Q::propAlias, "", true},
        {"auto_fill", "代充类型", nullptr, "0", false},
        {"num_id", "数字ID", &Q::num_id, "", false},
        {"local_cid", "本地ID", nullptr, "0", false},
        {"navigation_type", "宝贝分类", nullptr, "2", false},
        {"user_name", "账户名称", nullptr, "", false},
        {"syncStatus", "宝贝状态", nullptr, "1", false},
        {"is_lighting_consigment", "闪电发货", nullptr, "0", false},
        {"is_xinpin", "新品", nullptr, "0", false},
        {"foodparame", "食品专项", &Q::foodparame, "", false},
        {"features", "尺码库", &Q::features, "", true},
        {"item_size", "物流体积", &Q::item_size, "", false},
        {"item_weight", "物流重量", &Q::item_weight, "", false},
        {"wireless_desc", "无线详情", &Q::wireless_desc, "", true},
        {"subtitle", "宝贝卖点", &Q::subtitle, "", true},
        {"input_custom_cpv", "自定义属性值", &Q::input_custom_cpv, "", true},
        {"qualification", "商品资质", &Q::qualification, "", true},
    };
    return columns;
}

// Any layout number other than 4 selects the 5.x table.
const std::vector<Column>& ColumnsOf(int packageLayout) {
    return NormalLayout(packageLayout) == 4 ? Columns4() : Columns5();
}

// Joins one name member of every column with commas, with no quoting; `name` picks English or
// Chinese, so the first three Chinese names give "宝贝名称,宝贝类目,店铺类目".
std::string JoinNames(const std::vector<Column>& columns, std::string_view Column::*name) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            line += ',';
        line += columns[i].*name;
    }
    return line;
}

}  // namespace

int NormalLayout(int packageLayout) {
    return packageLayout == 4 ? 4 : 5;
}

int ColumnCount(int packageLayout) {
    return static_cast<int>(ColumnsOf(packageLayout).size());
}

// Compares member pointers, so a field held by two columns yields the lower index.
int FieldColumn(int packageLayout, std::string ItemData::*field) {
    const std::vector<Column>& columns = ColumnsOf(packageLayout);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].field == field)
            return static_cast<int>(i);
    }
    return -1;
}

// Returns columns.size(), one past the last column, when no column holds the picture field.
std::size_t PictureColumn(int packageLayout) {
    const std::vector<Column>& columns = ColumnsOf(packageLayout);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].field == &ItemData::picture)
            return i;
    }
    return columns.size();
}

std::string PackageHeader(int packageLayout) {
    if (NormalLayout(packageLayout) == 4)
        return JoinNames(Columns4(), &Column::chinese) + " \r\n";
    return "version 1.00" + std::string(47, ',') + "\r\n" + JoinNames(Columns5(), &Column::english) + "\r\n" +
           JoinNames(Columns5(), &Column::chinese) + "\r\n";
}

// The 4.x table has no English names, so asking for them there gives the Chinese ones.
std::vector<std::string_view> ColumnNames(int packageLayout, bool english) {
    const bool layout5 = NormalLayout(packageLayout) == 5;
    std::vector<std::string_view> names;
    for (const Column& column : ColumnsOf(packageLayout))
        names.push_back(english && layout5 ? column.english : column.chinese);
    return names;
}

// Writes one cell per entry of `fields`, whatever the layout's column count, and a field beyond
// the table's columns is passed as unquoted. Unlike AssembleRecord, it passes no mark to
// AppendCsvCell and does not turn marks into quotes.
std::string PackageFileRecord(const std::vector<std::string>& fields, int packageLayout) {
    const std::vector<Column>& columns = ColumnsOf(packageLayout);
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        AppendCsvCell(line, fields[i], i < columns.size() && columns[i].quoted);
    }
    line += "\r\n";
    return line;
}

std::string AssembleRecord(const ItemData& item, int packageLayout, std::string_view tmallItemHost) {
    const bool layout4 = NormalLayout(packageLayout) == 4;
    const std::vector<Column>& columns = ColumnsOf(packageLayout);
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        if (i > 0)
            line += ',';
        std::string value = column.field ? item.*column.field : std::string(column.literal);
        if (layout4 && column.field == &ItemData::propAlias)
            value += ';';
        if (layout4 && column.chinese == "宝贝链接") {
            value = "http://" + std::string(tmallItemHost) + "/item.htm?id=" + item.num_id + "&";
        }
        // ReplaceAll runs before AppendCsvCell, so quotes that came from marks in the page text
        // are doubled along with the quotes that were already there.
        AppendCsvCell(line, ReplaceAll(value, kQuoteMark, "\""), column.quoted, kQuoteMark);
    }
    line += "\r\n";
    return line;
}

// Fixed-text columns are skipped, so the 4.x item address, which AssembleRecord rebuilds from
// num_id, is never read back.
ItemData RecordData(const std::vector<std::string>& fields, int packageLayout) {
    const bool layout4 = NormalLayout(packageLayout) == 4;
    const std::vector<Column>& columns = ColumnsOf(packageLayout);
    ItemData item;
    for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i) {
        const Column& column = columns[i];
        // The first column of a field that has two (4.x item number) holds it.
        if (!column.field || FieldColumn(packageLayout, column.field) != static_cast<int>(i))
            continue;
        std::string value = fields[i];
        // Undoes the one ";" that AssembleRecord adds in 4.x. Only one is removed, so a value that
        // itself ended in ";" keeps it: "a;;" reads back as "a;".
        if (layout4 && column.field == &ItemData::propAlias && value.ends_with(';'))
            value.pop_back();
        item.*column.field = std::move(value);
    }
    return item;
}

// Uses the same mark-to-quote step as AssembleRecord, so the result matches what AssembleRecord
// writes between the marks of a quoted cell.
std::string EscapeQuotedValue(std::string_view value) {
    // A cell's text without its quotes.
    std::string out;
    AppendCsvCell(out, ReplaceAll(value, kQuoteMark, "\""), true, "");
    return out;
}

namespace {

// A field ends at the end of the body, at a comma or at "\r\n". A lone "\r" or "\n" does not end a
// field, so an unquoted value may hold one.
bool EndsField(std::string_view body, std::size_t at) {
    return at == body.size() || body[at] == ',' || body.substr(at, 2) == "\r\n";
}

}  // namespace

// Visits each field and then the separator after it. A field that starts with a mark is quoted.
// Its closing mark is the first one followed by a field end, and after each miss the search
// resumes one byte on, so marks may overlap. In "|*|ab|*|*|," the mark after "ab" is followed by
// "*|," and is passed over, the next mark ends the field, and the value is "ab|*".
void ForEachBodyPart(std::string_view body, const std::function<void(std::string_view, BodyPart)>& visit) {
    std::size_t at = 0;
    while (at < body.size()) {
        if (body.substr(at, kQuoteMark.size()) == kQuoteMark) {
            const std::size_t start = at + kQuoteMark.size();
            std::size_t close = body.find(kQuoteMark, start);
            while (close != std::string_view::npos && !EndsField(body, close + kQuoteMark.size()))
                close = body.find(kQuoteMark, close + 1);
            // An unclosed quoted field takes the rest of the body and ends the walk.
            if (close == std::string_view::npos) {
                visit(body.substr(start), BodyPart::Quoted);
                return;
            }
            visit(body.substr(start, close - start), BodyPart::Quoted);
            at = close + kQuoteMark.size();
        } else {
            std::size_t end = at;
            while (!EndsField(body, end))
                ++end;
            visit(body.substr(at, end - at), BodyPart::Plain);
            at = end;
        }
        if (at < body.size() && body[at] == ',') {
            visit(body.substr(at, 1), BodyPart::Separator);
            at += 1;
        } else if (body.substr(at, 2) == "\r\n") {
            visit(body.substr(at, 2), BodyPart::Separator);
            at += 2;
        }
    }
}

// A line holding a mark is walked with ForEachBodyPart, and only its first record is taken,
// because the first "\r\n" separator stops the collecting. Any other line is read as CSV by
// SplitRecord.
std::vector<std::string> RecordFields(std::string_view record) {
    std::vector<std::string> fields;
    if (record.find(kQuoteMark) != std::string_view::npos) {
        bool ended = false;
        ForEachBodyPart(record, [&](std::string_view part, BodyPart kind) {
            if (ended)
                return;
            if (kind == BodyPart::Separator) {
                if (part != ",")
                    ended = true;
                return;
            }
            fields.push_back(kind == BodyPart::Quoted ? CsvUnquoted(part) : std::string(part));
        });
        return fields;
    }
    // A package line keeps its "\r\n"; a line handed over without it is closed here.
    std::string line(record);
    // Strips any mix of trailing "\r" and "\n" so that exactly one "\r\n" closes the line
    // SplitRecord reads.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    line += "\r\n";
    // A line that SplitRecord rejects yields no fields at all, rather than the part it had read.
    if (!SplitRecord(line, fields))
        fields.clear();
    return fields;
}

}  // namespace tallowin
