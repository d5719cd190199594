#pragma once
// The "卖家规则" group of the settings tab: price mark-up and rounding, title words, prefix, suffix and cut.
// It holds the texts of the options file's [RULES] section; the settings tab loads and saves them.

#include <QGroupBox>
#include <string>
#include <vector>

#include "settings/seller_rules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace tallowin {

class SellerRulesBox final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SellerRulesBox)

public:
    explicit SellerRulesBox(QWidget* parent = nullptr);

    // The controls as section texts; the result names every entry that cannot be saved (empty when all can).
    std::vector<std::string> Read(SellerRulesText* text) const;
    void Show(const SellerRulesText& text);

    QLineEdit* multiplierBox() const { return multiplier_; }
    QLineEdit* addBox() const { return add_; }
    QComboBox* roundBox() const { return round_; }
    QPlainTextEdit* replaceBox() const { return replace_; }
    QLineEdit* prefixBox() const { return prefix_; }
    QLineEdit* suffixBox() const { return suffix_; }
    QCheckBox* cutBox() const { return cut_; }

private:
    QLineEdit* multiplier_;
    QLineEdit* add_;
    QComboBox* round_;
    QPlainTextEdit* replace_;
    QLineEdit* prefix_;
    QLineEdit* suffix_;
    QCheckBox* cut_;
};

}  // namespace tallowin
