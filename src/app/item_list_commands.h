#pragma once
// The commands of the item list's buttons and its pop-up menu.

#include <QObject>
#include <QString>

namespace tallowin {

struct AppContext;
class BackgroundWork;
class ItemListView;

class ItemListCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemListCommands)

public:
    ItemListCommands(ItemListView& list, AppContext& context, QObject* parent = nullptr);

    void CopyTitle();
    void CopyAddress();
    void OpenInBrowser();
    void ExportList();
    void ImportList();
    void OpenInSpreadsheet();
    // "只保留新宝贝": deletes the rows whose item the library of copied items holds.
    void KeepNewItems();

private:
    void RememberListFolder(const QString& file);

    ItemListView& list_;
    AppContext& context_;
    BackgroundWork* opening_;  // the spreadsheet program being started
};

}  // namespace tallowin
