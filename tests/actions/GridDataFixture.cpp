/*
 * Gives each grid test its own files and fresh shared objects, with short ways to write action
 * files, store tiles and inspect images and the log. SetUp lays the files down first, then resets
 * the shared database, icons and parser cache so that their next use starts from those files, and
 * last installs the hooks that count calls. The database is opened on demand by loadedDatabase, so
 * a test can still put a file of its own in place beforehand. TearDown detaches the hooks and
 * repeats the resets, because those objects belong to the whole process and outlive the fixture.
 */
#include "GridDataFixture.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "BundleLocator.h"
#include "DirectoryLocations.h"
#include "GridDatabase.h"
#include "GridHooks.h"
#include "Icons.h"
#include "Log.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

void GridDataFixture::SetUp()
{
    const QString shippedDb = TestEnvironment::buildPath() + QStringLiteral("/resources/Actions.qvdb");
    ASSERT_TRUE(QFile::exists(shippedDb)) << "the build makes the initial database";

    m_resources = TestEnvironment::home() + QStringLiteral("/resources");
    QDir().mkpath(m_resources + QStringLiteral("/images"));
    QDir().mkpath(internalActionsPath());
    // QFile::copy refuses to overwrite, so this also fails if an earlier test's copy is still in
    // the home folder.
    ASSERT_TRUE(QFile::copy(shippedDb, m_resources + QStringLiteral("/Actions.qvdb")));
    solidImage(BundleImageColor, 64).save(m_resources + QStringLiteral("/images/bundle.png"));
    solidImage(ApplicationImageColor, 64).save(m_resources + QStringLiteral("/images/application.png"));
    BundleLocator::setResourcesPath(m_resources);

    writeAction(internalActionsPath(), QStringLiteral("Open Application"),
                {QStringLiteral("OptionsNIB: ChooseApplication"), QStringLiteral("UseSelectedItemNameAndIcon: Yes")});
    writeAction(internalActionsPath(), QStringLiteral("Move Files"),
                {QStringLiteral("OptionsNIB: ChooseFolder"), QStringLiteral("UseSelectedItemNameAndIcon: Yes")});
    const QString bundle = internalActionsPath() + QStringLiteral("/Upload.qvbundle");
    QDir().mkpath(bundle);
    QFile script(bundle + QStringLiteral("/action.rb"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("# Quorvane Action Info\n# Name: Upload\n# Description: Uploads\n\n");
    script.close();
    solidImage(UploadIconColor, 32).save(bundle + QStringLiteral("/icon.png"));

    GridDatabase::resetSharedGridDatabase();
    Icons::resetSharedIcons();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();

    Log::setSink([this](const QString& line) { m_log.append(line); });
    // This hook and the next append to one list, so a test can check which ran first as well as
    // how often. The redisplay hook is only counted.
    ActionLibraryHooks::shared().prepareGrid = [this] {
        ++m_rebuilds;
        m_hookOrder.append(QStringLiteral("prepareGrid"));
    };
    GridHooks::shared().saveGridActionPositions = [this] {
        ++m_positionSaves;
        m_hookOrder.append(QStringLiteral("saveGridActionPositions"));
    };
    GridHooks::shared().redisplayActionLayers = [this] { ++m_redisplays; };
}

void GridDataFixture::TearDown()
{
    // The hooks captured this fixture, so they are removed before it is destroyed.
    ActionLibraryHooks::shared().prepareGrid = nullptr;
    GridHooks::shared() = GridHooks();
    GridDatabase::resetSharedGridDatabase();
    Icons::resetSharedIcons();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    BundleLocator::setResourcesPath(QString());
}

QString GridDataFixture::internalActionsPath() const
{
    return m_resources + QStringLiteral("/Actions");
}

QString GridDataFixture::userActionsPath() const
{
    return DirectoryLocations::userActionsDirectory();
}

void GridDataFixture::writeAction(const QString& folder, const QString& name, const QStringList& fields)
{
    QDir().mkpath(folder);
    // Fields {"OptionsNIB: ChooseFolder"} with the name "Move Files" give "Move Files.quorvane",
    // holding "# Name: Move Files", "# OptionsNIB: ChooseFolder" and an empty clicked method.
    // WriteOnly truncates, so writing the same name again replaces the action.
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".quorvane"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString header = QStringLiteral("# Quorvane Action Info\n# Name: %1\n").arg(name);
    for (const QString& field : fields)
        header += QStringLiteral("# ") + field + QLatin1Char('\n');
    file.write(header.toUtf8() + "\ndef clicked\nend\n");
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
}

void GridDataFixture::removeAction(const QString& folder, const QString& name)
{
    QFile::remove(folder + QLatin1Char('/') + name + QStringLiteral(".quorvane"));
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
}

GridDatabase& GridDataFixture::loadedDatabase()
{
    GridDatabase& db = GridDatabase::sharedGridDatabase();
    // Loads only while no connection is open, so tests can call this before every query. After a
    // reset the next call opens the file again.
    if (!db.db())
        db.loadDatabase();
    return db;
}

qint64 GridDataFixture::storeTile(const QString& name, const QString& type, qint64 category, qint64 position,
                                  const QVariantMap& values, const QString& servicesKey)
{
    GridAction tile;
    tile.setName(name);
    tile.setType(type);
    tile.setCategory(category);
    tile.setPosition(position);
    tile.setServicesKey(servicesKey);
    tile.setUsingDefaultIcon(true);
    // Passes on what addAction answers, which is 0 when the insert fails.
    return loadedDatabase().addAction(tile.actionDict(), values);
}

QImage GridDataFixture::solidImage(const QColor& color, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

QColor GridDataFixture::centreColor(const QImage& image)
{
    // A null image has no pixels to read; the invalid colour equals none of the fixture's colours.
    if (image.isNull())
        return QColor();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool GridDataFixture::logged(const QString& text) const
{
    return loggedCount(text) > 0;
}

int GridDataFixture::loggedCount(const QString& text) const
{
    // Counts lines, not occurrences: a line that holds the text twice adds 1.
    int n = 0;
    for (const QString& line : m_log)
        n += line.contains(text) ? 1 : 0;
    return n;
}
