#pragma once

#include <QString>

// Moves the data of the store edition into the program's own support folder on a first launch. There
// is no store edition on Linux; the folders are given so that the path can still be exercised.
class StoreEditionMigration {
public:
    StoreEditionMigration(const QString& masSupportDir, const QString& supportDir, const QString& masPreferencesFile);

    // True when the store edition's data was copied. The support folder is replaced only once the
    // complete copy exists, so a failed copy leaves the present data as it was.
    bool copyMasSupportFolder();

    // The store edition's preference file in its Library folder.
    static QString masPreferencesFile(const QString& masLibraryDir);

private:
    bool importPreferences();

    QString m_source;
    QString m_destination;
    QString m_preferencesFile;
};
