#include "Alert.h"

#include "ModalRunner.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace {
Alert::Responder& responder()
{
    static Alert::Responder r;
    return r;
}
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

    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Quorvane"));
    box.setText(shown.title);
    box.setInformativeText(shown.text);
    switch (shown.style) {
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
    QList<QAbstractButton*> made;
    for (int i = 0; i < shown.buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        made << box.addButton(shown.buttons.at(i), role);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    ModalRunner::shared().runModal(&box);
    const int index = int(made.indexOf(box.clickedButton()));
    // Closing the box without a button counts as the last button (the cancelling one).
    return FirstButton + (index < 0 ? int(made.size()) - 1 : index);
}
