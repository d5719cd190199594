#pragma once
// The address box: shows the current mode's hint while empty, empties itself when a hint is clicked and
// opens the many-addresses window on a double click.

#include <QLineEdit>
#include <string>
#include <string_view>

namespace tallowin {

struct AppContext;

class AddressBox final : public QLineEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddressBox)

public:
    AddressBox(AppContext& context, QWidget* parent = nullptr);

    std::string Text() const { return text().toStdString(); }
    void SetText(std::string_view text);

signals:
    void multiAddressRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    AppContext& context_;
};

}  // namespace tallowin
