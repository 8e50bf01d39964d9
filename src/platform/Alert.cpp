#include "Alert.h"

#include "ModalRunner.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
Alert::Responder& responder()
{
    static Alert::Responder r;
    return r;
}

constexpr const char* ButtonIndexProperty = "alertButtonIndex";
} // namespace

void Alert::setResponder(Responder r)
{
    responder() = std::move(r);
}

bool Alert::hasResponder()
{
    return bool(responder());
}

void Alert::inform(const QString& title, const QString& text, Style style)
{
    Alert alert;
    alert.style = style;
    alert.title = title;
    alert.text = text;
    alert.run();
}

int Alert::run(QWidget* parent) const
{
    Alert shown = *this;
    if (shown.buttons.isEmpty())
        shown.buttons << QStringLiteral("OK");
    if (responder())
        return responder()(shown);

    const std::unique_ptr<QMessageBox> made = shown.makeMessageBox(parent);
    QMessageBox& box = *made;
    ModalRunner::shared().runModal(&box);
    const QAbstractButton* clicked = box.clickedButton();
    const int index = clicked ? clicked->property(ButtonIndexProperty).toInt() : shown.cancelButton();
    return FirstButton + index;
}

int Alert::cancelButton() const
{
    const QStringList names = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    for (const QString& name : {QStringLiteral("Cancel"), QStringLiteral("OK")}) {
        if (const qsizetype index = names.indexOf(name); index >= 0)
            return int(index);
    }
    return int(names.size()) - 1;
}

std::unique_ptr<QMessageBox> Alert::makeMessageBox(QWidget* parent) const
{
    // A dialog without a visible window under it would be transient for the program as a whole, which
    // task bars leave out and some window managers show without a title bar: it could get lost behind
    // other programs' windows.
    const bool overParent = parent && parent->window()->isVisible();
    auto made = std::make_unique<QMessageBox>(overParent ? parent : nullptr);
    QMessageBox& box = *made;
    if (!overParent)
        box.setWindowFlags((box.windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    box.setWindowTitle(QStringLiteral("Quorvane"));
    // Titles and texts carry file names, action names and script output: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(text);
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    switch (style) {
    case Style::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case Style::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Style::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    const QStringList names = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    const int cancel = cancelButton();
    for (int i = 0; i < names.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box.addButton(names.at(i), role);
        button->setProperty(ButtonIndexProperty, i);
        if (i == 0)
            box.setDefaultButton(button);
        // Closing the window or Escape presses it: neither may act.
        if (i == cancel)
            box.setEscapeButton(button);
    }
    return made;
}
