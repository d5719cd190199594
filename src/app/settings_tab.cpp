/*
 * Builds the settings tab, whose controls mirror an OptionSnapshot. Every change of a control
 * publishes the whole snapshot to context_.options. ApplyControls sets all controls at once and
 * publishes only once at its end. LoadOptions fills the controls and the seller-rules box from the
 * options file. SaveOptions checks the rules first and then writes the options and the rules.
 * Three fields with no control (downloadDescPictures_, pictureFailMode_, packageLayout_) are kept
 * from the last apply or save and passed through ReadControls unchanged.
 */
#include "app/settings_tab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/qt_text.h"
#include "app/seller_rules_box.h"
#include "settings/options_file.h"

namespace tallowin {
SettingsTab::SettingsTab(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      download_(new QCheckBox(QStringLiteral("下载描述图片("), this)),
      fall_(new QComboBox(this)),
      qcl_(new QButtonGroup(this)),
      qcllr_(new QLineEdit(this)),
      type_(new QButtonGroup(this)),
      save_(new QPushButton(QStringLiteral("保存配置"), this)) {
    setObjectName(QStringLiteral("settingsTab"));
    // Laid out to fit the tab at the designed window size (900 x 713, 700 high after start-up) without scrolling:
    // the two short groups share a row, the long check boxes get the full width.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* pictures = new QGroupBox(QStringLiteral("图片选项"), this);
    auto* picturesLayout = new QHBoxLayout(pictures);
    picturesLayout->setContentsMargins(6, 2, 6, 2);
    picturesLayout->addWidget(download_);
    picturesLayout->addWidget(new QLabel(QStringLiteral("描述图片下载失败处理方式："), pictures));
    // Item order matters: ReadControls takes the index plus one as the fall value.
    for (std::string_view item : kFallItems)
        fall_->addItem(Q(item));
    picturesLayout->addWidget(fall_);
    picturesLayout->addWidget(new QLabel(QStringLiteral("建议选择带删除的选项）"), pictures));
    picturesLayout->addStretch(1);
    layout->addWidget(pictures);

    auto* links = new QGroupBox(QStringLiteral("去超链接"), this);
    auto* linksLayout = new QGridLayout(links);
    linksLayout->setContentsMargins(6, 2, 6, 2);
    linksLayout->setVerticalSpacing(0);
    const char* linkLabels[] = {"不处理描述中的超链接", "自动去除描述中超链接", "将描述中超链接替换为："};
    // Button ids 1 to 3 are the qcl values that ReadControls and ApplyControls exchange.
    for (int value = 1; value <= 3; ++value) {
        auto* radio = new QRadioButton(QString::fromUtf8(linkLabels[value - 1]), links);
        qcl_->addButton(radio, value);
        linksLayout->addWidget(radio, value - 1, 0);
    }
    // The replacement text field sits beside the third radio button.
    linksLayout->addWidget(qcllr_, 2, 1);
    linksLayout->setColumnStretch(1, 1);

    auto* special = new QGroupBox(QStringLiteral("特殊选项"), this);
    auto* specialLayout = new QVBoxLayout(special);
    specialLayout->setContentsMargins(6, 2, 6, 2);
    specialLayout->setSpacing(0);
    // The library's option stands in a group of its own beside the links: the special group has no row to spare.
    auto* copied = new QGroupBox(QStringLiteral("已采集宝贝库"), this);
    auto* copiedLayout = new QVBoxLayout(copied);
    copiedLayout->setContentsMargins(6, 2, 6, 2);
    copiedLayout->setSpacing(0);
    // Only the table's check-box options get a control. Each is remembered with its key and member
    // pointer, so that ReadControls, ApplyControls and checkBox can loop over checks_.
    for (const OptionKey& option : OptionKeys()) {
        if (option.control != OptionControl::CheckBox)
            continue;
        // group->layout() is the vertical layout created for that group above.
        QGroupBox* group = option.key == "tgycj" ? copied : special;
        auto* box = new QCheckBox(Q(option.label), group);
        box->setObjectName(Q(option.key));
        group->layout()->addWidget(box);
        checks_.push_back({option.key, option.Flag(), box});
    }
    copiedLayout->addStretch(1);

    auto* package = new QGroupBox(QStringLiteral("生成选项"), this);
    auto* packageLayout = new QVBoxLayout(package);
    packageLayout->setContentsMargins(6, 2, 6, 2);
    packageLayout->setSpacing(0);
    auto* type4 = new QRadioButton(QStringLiteral("生成淘宝助理4.X数据"), package);
    auto* type5 = new QRadioButton(QStringLiteral("生成淘宝助理5.X数据"), package);
    // The ids are the type values 4 and 5 read back by ReadControls.
    type_->addButton(type4, 4);
    type_->addButton(type5, 5);
    packageLayout->addWidget(type4);
    packageLayout->addWidget(type5);

    auto* linksAndPackage = new QHBoxLayout;
    linksAndPackage->addWidget(links, 1);
    linksAndPackage->addWidget(copied);
    auto* packageColumn = new QVBoxLayout;
    packageColumn->addWidget(package);
    packageColumn->addStretch(1);
    packageColumn->addWidget(save_, 0, Qt::AlignRight);
    linksAndPackage->addLayout(packageColumn);
    layout->addLayout(linksAndPackage);
    layout->addWidget(special);
    layout->addStretch(1);

    // The state before any file is read: what the options table gives a control that nothing has set.
    ApplyControls(OptionSnapshot{});

    // Any change republishes the full snapshot. The connections come after the first
    // ApplyControls, which publishes once by itself.
    connect(download_, &QCheckBox::toggled, this, &SettingsTab::Publish);
    connect(fall_, &QComboBox::currentIndexChanged, this, &SettingsTab::Publish);
    connect(qcl_, &QButtonGroup::idToggled, this, &SettingsTab::Publish);
    connect(qcllr_, &QLineEdit::textChanged, this, &SettingsTab::Publish);
    connect(type_, &QButtonGroup::idToggled, this, &SettingsTab::Publish);
    for (const KeyedCheckBox& check : checks_)
        connect(check.box, &QCheckBox::toggled, this, &SettingsTab::Publish);
    connect(save_, &QPushButton::clicked, this, &SettingsTab::SaveOptions);

    // The rules box is not connected to Publish; its texts reach the file only through
    // SaveOptions.
    rules_ = new SellerRulesBox(this);
    layout->insertWidget(layout->count() - 1, rules_);  // below the options, above the closing stretch
}

// Null when no button has that id.
QRadioButton* SettingsTab::qclRadio(int value) const {
    return qobject_cast<QRadioButton*>(qcl_->button(value));
}

QRadioButton* SettingsTab::typeRadio(int layout) const {
    return qobject_cast<QRadioButton*>(type_->button(layout));
}

// Linear search over checks_; an unknown key gives null.
QCheckBox* SettingsTab::checkBox(std::string_view key) const {
    for (const KeyedCheckBox& check : checks_) {
        if (check.key == key)
            return check.box;
    }
    return nullptr;
}

OptionSnapshot SettingsTab::ReadControls() const {
    OptionSnapshot options;
    options.download = download_->isChecked();
    // No selection (index -1) gives 0.
    options.fall = fall_->currentIndex() + 1;
    options.fallText = fall_->currentText().toStdString();
    // With no radio button checked, the value is 0.
    options.qcl = qcl_->checkedId() < 0 ? 0 : qcl_->checkedId();
    options.qcllr = qcllr_->text().toStdString();
    for (const KeyedCheckBox& check : checks_)
        options.*check.field = check.box->isChecked();
    // Anything but id 4, including no selection, counts as 5.
    options.type = type_->checkedId() == 4 ? 4 : 5;
    options.downloadDescPictures = downloadDescPictures_;
    options.pictureFailMode = pictureFailMode_;
    options.packageLayout = packageLayout_;
    return options;
}

void SettingsTab::ApplyControls(const OptionSnapshot& options) {
    // Keeps each control's change signal from publishing a half-applied state; a single Publish
    // follows at the end.
    applying_ = true;
    download_->setChecked(options.download);
    // The fall choice is matched by its text, not its number. A value below 1 clears the
    // selection.
    const int fall = FallValueForText(options.fallText);
    fall_->setCurrentIndex(fall >= 1 ? fall - 1 : -1);
    // A qcl value with no button leaves the previous choice checked.
    if (QAbstractButton* qcl = qcl_->button(options.qcl))
        qcl->setChecked(true);
    qcllr_->setText(QString::fromStdString(options.qcllr));
    for (const KeyedCheckBox& check : checks_)
        check.box->setChecked(options.*check.field);
    type_->button(options.type == 4 ? 4 : 5)->setChecked(true);
    downloadDescPictures_ = options.downloadDescPictures;
    pictureFailMode_ = options.pictureFailMode;
    packageLayout_ = options.packageLayout;
    applying_ = false;
    Publish();
}

void SettingsTab::LoadOptions() {
    // The current control state is handed to LoadOptions along with the file path.
    ApplyControls(tallowin::LoadOptions(OptionsFilePath(context_.runDirectory), ReadControls()));
    // The rules are read from the same options file, separately from the options.
    rules_->Show(LoadSellerRulesText(OptionsFilePath(context_.runDirectory)));
}

void SettingsTab::SaveOptions() {
    // Rules that cannot be saved stop the whole save before anything is written.
    SellerRulesText rules;
    const std::vector<std::string> problems = rules_->Read(&rules);
    if (!problems.empty()) {
        std::string text = "卖家规则有误，配置没有保存：";
        // Problems are joined with "；" into one warning.
        for (std::size_t i = 0; i < problems.size(); ++i)
            text += (i == 0 ? "" : "；") + problems[i];
        // Without a dialogs object, the failure passes silently.
        if (context_.dialogs != nullptr)
            context_.dialogs->Message(QStringLiteral("提示"), Q(text), MessageIcon::Warning);
        return;
    }
    // The options are written before the rules. If the rules then fail, the options stay written
    // but the outcome reports the save as failed.
    SaveOutcome outcome = tallowin::SaveOptions(OptionsFilePath(context_.runDirectory), ReadControls());
    std::string error;
    if (outcome.saved && !SaveSellerRules(OptionsFilePath(context_.runDirectory), rules, &error)) {
        outcome.saved = false;
        outcome.title = "提示";
        outcome.message = "配置没有保存：" + error;
    }
    // Taken from the outcome even when saving failed.
    downloadDescPictures_ = outcome.options.downloadDescPictures;
    pictureFailMode_ = outcome.options.pictureFailMode;
    packageLayout_ = outcome.options.packageLayout;
    Publish();
    if (context_.dialogs != nullptr) {
        context_.dialogs->Message(Q(outcome.title), Q(outcome.message),
                                  outcome.saved ? MessageIcon::Information : MessageIcon::Warning);
    }
}

void SettingsTab::Publish() {
    // Skips the signals fired while ApplyControls is setting the controls.
    if (applying_)
        return;
    context_.options.Publish(ReadControls());
}

}  // namespace tallowin
