#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// Modal alert panels. The program shows a QMessageBox; tests install a responder that
// records each alert and answers it, so that nothing ever waits on a person.
struct Alert {
    enum class Style { Informational, Warning, Critical };
    // The answer is the index of the pressed button, as in the first, second, third button.
    enum Response { FirstButton = 1000, SecondButton = 1001, ThirdButton = 1002 };

    Style style = Style::Warning;
    QString title;
    QString text;
    QStringList buttons; // empty means one "OK" button

    // Shows the alert and answers the button pressed. Closing its window or Escape answers the
    // button that does nothing (cancelButton()).
    int run(QWidget* parent = nullptr) const;
    // The box run() shows: title and text as plain text, the buttons in their order. Without a visible
    // parent it is a window of its own, which the task bar lists, rather than a dialog over another.
    std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent = nullptr) const;
    // The index of the button that does nothing: the one titled "Cancel", else "OK", else the last.
    int cancelButton() const;

    using Responder = std::function<int(const Alert&)>;
    static void setResponder(Responder responder);
    static bool hasResponder();

    // Shorthand for an alert that only informs.
    static void inform(const QString& title, const QString& text, Style style = Style::Warning);
};
