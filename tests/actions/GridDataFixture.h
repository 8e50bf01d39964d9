#pragma once

#include "GridAction.h"
#include "GridDatabase.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

// A private program bundle for each test: its own resources folder (the initial grid database,
// the "bundle" image, an application image and the internal actions "Open Application",
// "Move Files" and "Upload"), the shared database and icon store made anew in the test's HOME,
// the grid hooks counted, and every log line kept.
class GridDataFixture : public testing::Test {
protected:
    // The colours that tell the images apart.
    static inline const QColor BundleImageColor = QColor(0, 0, 255);
    static inline const QColor UploadIconColor = QColor(255, 0, 0);
    static inline const QColor ApplicationImageColor = QColor(255, 255, 0);

    void SetUp() override;
    void TearDown() override;

    QString resourcesPath() const { return m_resources; }
    QString internalActionsPath() const;
    QString userActionsPath() const;
    // Writes a single-file action with the given header fields ("OptionsNIB: Login").
    void writeAction(const QString& folder, const QString& name, const QStringList& fields = {});
    void removeAction(const QString& folder, const QString& name);

    // The shared database, loaded.
    GridDatabase& loadedDatabase();
    // Stores a tile directly and answers its id.
    qint64 storeTile(const QString& name, const QString& type, qint64 category, qint64 position,
                     const QVariantMap& values = {}, const QString& servicesKey = QString());

    static QImage solidImage(const QColor& color, int side = 16);
    // The colour in the middle of an image, for telling images apart.
    static QColor centreColor(const QImage& image);
    bool logged(const QString& text) const;
    int loggedCount(const QString& text) const;

    QStringList m_log;
    int m_rebuilds = 0;
    int m_positionSaves = 0;
    int m_redisplays = 0;
    QStringList m_hookOrder;

private:
    QString m_resources;
};
