#pragma once

#include <QString>
#include <QStringList>

// The program's login item: an XDG autostart entry ("<name>.desktop" in the autostart folder) that
// starts `executable` when the user logs in. The entry is marked as the program's own; an entry there
// that the user wrote is never replaced or removed.
class LoginItem {
public:
    LoginItem(const QString& name, const QString& title, const QString& executable, const QStringList& arguments = {});

    // Writes (enabled) or removes (disabled) the entry. Answers whether the program will start at login
    // as asked: false when the change failed, or when an entry the user wrote is there and starts it,
    // or turns the start off (hidden, or switched off), against what was asked. An entry of the
    // program's own that names an installed copy stays as it is for a build copy.
    bool setEnabled(bool enabled, QString* error = nullptr) const;
    // Whether the entry there starts a program at login.
    bool isEnabled() const;
    // Whether the entry there is one the program wrote.
    bool isOwnEntry() const;
    // Writes the entry anew when the program's own is there and differs (it names another program),
    // unless it names an installed copy and this is a build copy.
    bool updateOwnEntry(QString* error = nullptr) const;

    QString entryPath() const;
    // The desktop entry text, with the executable and arguments quoted for the Exec key and the
    // executable as TryExec, so that the desktop skips the entry once its program is gone.
    QString entryText() const;

    // The user's autostart folder: the configuration folder followed by "autostart".
    static QString autostartDirectory();
    // One argument as the Exec key of a desktop entry needs it (quoting, then the string escapes).
    static QString execArgument(const QString& argument);

private:
    bool writeEntry(QString* error) const;
    // Whether the program's own entry there is to name this item's executable.
    bool followsRunningProgram() const;

    QString m_name;
    QString m_title;
    QString m_executable;
    QStringList m_arguments;
};
