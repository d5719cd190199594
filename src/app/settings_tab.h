#pragma once
// The inner tab "宝贝采集设置": every collection option, loaded from the options file at start-up and written back by
// "保存配置". Every change of a control republishes the options the workers read.

#include <QWidget>
#include <string_view>
#include <vector>

#include "settings/options.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tallowin {

struct AppContext;
class SellerRulesBox;

class SettingsTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsTab)

public:
    explicit SettingsTab(AppContext& context, QWidget* parent = nullptr);

    // The controls as they stand, with the three values held in memory.
    OptionSnapshot ReadControls() const;
    // Sets every control and the three memory values, then publishes once.
    void ApplyControls(const OptionSnapshot& options);

    // Start-up: the options file into the controls.
    void LoadOptions();
    // "保存配置": the controls into the options file, then the message the save returned.
    void SaveOptions();

    QCheckBox* downloadCheckBox() const { return download_; }
    QComboBox* fallComboBox() const { return fall_; }
    QRadioButton* qclRadio(int value) const;  // 1..3
    QLineEdit* qcllrBox() const { return qcllr_; }
    // The plain check boxes by key: zly, xsby, bmby, qccx, zdyzbb, sssx, zhj, sjmx, tgycj; nullptr for any other key.
    QCheckBox* checkBox(std::string_view key) const;
    QRadioButton* typeRadio(int layout) const;  // 4 or 5
    QPushButton* saveButton() const { return save_; }
    SellerRulesBox* sellerRulesBox() const { return rules_; }

private:
    void Publish();

    AppContext& context_;
    QCheckBox* download_;
    QComboBox* fall_;
    QButtonGroup* qcl_;
    QLineEdit* qcllr_;
    QButtonGroup* type_;
    QPushButton* save_;
    SellerRulesBox* rules_ = nullptr;
    struct KeyedCheckBox {
        std::string_view key;
        bool OptionSnapshot::*field;
        QCheckBox* box;
    };
    std::vector<KeyedCheckBox> checks_;
    int downloadDescPictures_ = 1;
    int pictureFailMode_ = 0;
    int packageLayout_ = 5;
    bool applying_ = false;
};

}  // namespace tallowin
