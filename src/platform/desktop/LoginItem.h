#pragma once

#include <QString>
#include <QStringList>

// The program's login item: an XDG autostart entry ("<name>.desktop" in the autostart folder) that
// starts `executable` when the user logs in. The entry is marked as the program's own; an entry there
// that the user wrote is never replaced or removed.
class LoginItem {
public:
    LoginItem(const QString& name, const QString& title, const QString& executable, const QStringList& arguments = {});

    // Writes (enabled) or removes (disabled) the entry; answers false when that failed, or when the
    // entry to remove is not the program's own.
    bool setEnabled(bool enabled, QString* error = nullptr) const;
    bool isEnabled() const;
    // Whether the entry there is one the program wrote.
    bool isOwnEntry() const;
    // Writes the entry anew when the program's own is there and differs (it names another program).
    bool updateOwnEntry(QString* error = nullptr) const;

    QString entryPath() const;
    // The desktop entry text, with the executable and arguments quoted for the Exec key.
    QString entryText() const;

    // The user's autostart folder: the configuration folder followed by "autostart".
    static QString autostartDirectory();
    // One argument as the Exec key of a desktop entry needs it (quoting, then the string escapes).
    static QString execArgument(const QString& argument);

private:
    bool writeEntry(QString* error) const;

    QString m_name;
    QString m_title;
    QString m_executable;
    QStringList m_arguments;
};
