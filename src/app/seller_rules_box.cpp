/*
 * Builds the seller-rules group and turns its controls into the texts of a SellerRulesText and
 * back. Read collects the controls into a SellerRulesText and returns every problem found: title
 * entries holding "||" and whatever ParseSellerRules reports. Show fills the controls from stored
 * texts. The two round-trip: each rounding item carries its kPriceRoundTexts value as data, and
 * the title lines are joined with "||" by Read and split back into lines by Show through
 * TitleReplaceEntries.
 */
#include "app/seller_rules_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/qt_text.h"

namespace tallowin {
namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

SellerRulesBox::SellerRulesBox(QWidget* parent)
    : QGroupBox(QStringLiteral("卖家规则（生成数据包时改写价格和标题，默认不启用）"), parent),
      multiplier_(new QLineEdit(this)),
      add_(new QLineEdit(this)),
      round_(new QComboBox(this)),
      replace_(new QPlainTextEdit(this)),
      prefix_(new QLineEdit(this)),
      suffix_(new QLineEdit(this)),
      cut_(new QCheckBox(QStringLiteral("标题截断到60字节（30个汉字）"), this)) {
    setObjectName(QStringLiteral("sellerRulesBox"));
    multiplier_->setObjectName(QStringLiteral("price_multiplier"));
    add_->setObjectName(QStringLiteral("price_add"));
    round_->setObjectName(QStringLiteral("price_round"));
    replace_->setObjectName(QStringLiteral("title_replace"));
    prefix_->setObjectName(QStringLiteral("title_prefix"));
    suffix_->setObjectName(QStringLiteral("title_suffix"));
    cut_->setObjectName(QStringLiteral("title_cut"));

    multiplier_->setPlaceholderText(QStringLiteral("如 1.30"));
    add_->setPlaceholderText(QStringLiteral("如 5"));
    const char* roundLabels[] = {"不取整", "到0.1元", "到1元", "到.90", "到.99"};
    // Each item shows a label but carries the matching kPriceRoundTexts text as its data, which
    // Read stores and Show finds again with findData.
    for (std::size_t i = 0; i < std::size(kPriceRoundTexts); ++i)
        round_->addItem(QString::fromUtf8(roundLabels[i]), Q(kPriceRoundTexts[i]));
    replace_->setPlaceholderText(QStringLiteral("每行一条：旧词（删除）或 旧词=新词"));
    replace_->setTabChangesFocus(true);
    // Two lines show; more scroll inside the box.
    replace_->setFixedHeight(replace_->fontMetrics().lineSpacing() * 2 + 12);

    // Two rows of fields in columns 0 to 5; the replace box sits in column 7 and spans both rows.
    auto* layout = new QGridLayout(this);
    // Tight, so the settings tab still fits the designed window without scrolling.
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setVerticalSpacing(1);
    layout->addWidget(new QLabel(QStringLiteral("价格倍数："), this), 0, 0);
    layout->addWidget(multiplier_, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("再加："), this), 0, 2);
    layout->addWidget(add_, 0, 3);
    layout->addWidget(new QLabel(QStringLiteral("向上取整："), this), 0, 4);
    layout->addWidget(round_, 0, 5);
    layout->addWidget(new QLabel(QStringLiteral("标题前缀："), this), 1, 0);
    layout->addWidget(prefix_, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("标题后缀："), this), 1, 2);
    layout->addWidget(suffix_, 1, 3);
    layout->addWidget(cut_, 1, 4, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("标题删除/替换："), this), 0, 6);
    layout->addWidget(replace_, 0, 7, 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);
    layout->setColumnStretch(7, 2);
}

// `text` may be null, in which case the controls are only checked. Otherwise it is filled even
// when problems are returned.
std::vector<std::string> SellerRulesBox::Read(SellerRulesText* text) const {
    std::vector<std::string> problems;
    SellerRulesText read;
    // Numbers are trimmed, but the prefix and suffix below are not, so their spaces are kept.
    read.priceMultiplier = Utf8(multiplier_->text().trimmed());
    read.priceAdd = Utf8(add_->text().trimmed());
    read.priceRound = Utf8(round_->currentData().toString());
    // One entry per line in the box, "||" between entries in the file: a line holding "||" would come back as two.
    std::string joined;
    for (const QString& line : replace_->toPlainText().split(QLatin1Char('\n'))) {
        const std::string entry = Utf8(line);
        // Blank lines, including a lone carriage return, are dropped. For example, the lines "a",
        // "" and "b=c" join to "a||b=c".
        if (entry.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // The entry is reported and left out, and the loop goes on so that every such line is
        // named in one message.
        if (entry.find("||") != std::string::npos) {
            problems.push_back("标题删除/替换“" + entry + "”含有“||”");
            continue;
        }
        joined += (joined.empty() ? "" : "||") + entry;
    }
    read.titleReplace = joined;
    read.titlePrefix = Utf8(prefix_->text());
    read.titleSuffix = Utf8(suffix_->text());
    read.titleCut = cut_->isChecked();
    // The parse is run only for its problem list, which follows the "||" problems.
    for (std::string& problem : ParseSellerRules(read, nullptr))
        problems.push_back(std::move(problem));
    if (text)
        *text = std::move(read);
    return problems;
}

void SellerRulesBox::Show(const SellerRulesText& text) {
    multiplier_->setText(Q(text.priceMultiplier));
    add_->setText(Q(text.priceAdd));
    // An empty stored value selects the first rounding item.
    const QString round = Q(text.priceRound.empty() ? kPriceRoundTexts[0] : text.priceRound);
    int index = round_->findData(round);
    if (index < 0) {
        // A value edited into the file by hand shows as it is, so that saving names it rather than drop it.
        round_->addItem(round, round);
        index = round_->count() - 1;
    }
    round_->setCurrentIndex(index);
    QStringList lines;
    // One stored entry per line of the box, the reverse of the joining in Read.
    for (const std::string& entry : TitleReplaceEntries(text.titleReplace))
        lines << Q(entry);
    replace_->setPlainText(lines.join(QLatin1Char('\n')));
    prefix_->setText(Q(text.titlePrefix));
    suffix_->setText(Q(text.titleSuffix));
    cut_->setChecked(text.titleCut);
}

}  // namespace tallowin
