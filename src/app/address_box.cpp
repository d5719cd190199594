/*
 * A QLineEdit whose mouse and focus handling follow address-hint rules. A left press on text those
 * rules mark clears it, a release selects everything, and a double click emits
 * multiAddressRequested. Losing focus rewrites the text according to the context's entry mode and
 * pasted addresses.
 */
#include "app/address_box.h"

#include <QMouseEvent>

#include "app/app_context.h"
#include "app/qt_text.h"
#include "listing/entry_mode.h"

namespace tallowin {

AddressBox::AddressBox(AppContext& context, QWidget* parent) : QLineEdit(parent), context_(context) {
    SetText(AddressHint(EntryMode::Single));
}

void AddressBox::SetText(std::string_view text) {
    setText(Q(text));
}

void AddressBox::mousePressEvent(QMouseEvent* event) {
    // The box is cleared before the base handler runs, so the press places the caret in the
    // emptied box.
    if (event->button() == Qt::LeftButton && ClickEmptiesAddressBox(Text()))
        clear();
    QLineEdit::mousePressEvent(event);
}

void AddressBox::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        selectAll();
}

void AddressBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit multiAddressRequested();
}

void AddressBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const std::string text = Text();
    const std::string after = AddressTextOnFocusLost(context_.entryMode, text, context_.pastedAddresses);
    if (after != text)
        SetText(after);
}

}  // namespace tallowin
