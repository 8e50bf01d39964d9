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
    // Closing the box without a button counts as the last button (the cancelling one).
    const int index = clicked ? clicked->property(ButtonIndexProperty).toInt() : int(shown.buttons.size()) - 1;
    return FirstButton + index;
}

std::unique_ptr<QMessageBox> Alert::makeMessageBox(QWidget* parent) const
{
    auto made = std::make_unique<QMessageBox>(parent);
    QMessageBox& box = *made;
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
    QPushButton* first = nullptr;
    for (int i = 0; i < names.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box.addButton(names.at(i), role);
        button->setProperty(ButtonIndexProperty, i);
        if (!first)
            first = button;
    }
    box.setDefaultButton(first);
    return made;
}
