/*
 * Shows the user actions in a table and lets the user delete, reveal or edit the selected ones.
 * The rows come from a UserActionsTable, the details column is painted by a delegate from HTML the
 * model supplies, and selectedActions turns the selection into actions for the button slots.
 * Deleting is done here, in the order question, files, parser cache, table, grid; the other
 * buttons only call hooks, which do nothing until setHooks has supplied them. Each change of the
 * selection or the rows passes through tableViewSelectionDidChange, which decides which buttons
 * can be used.
 */
#include "UserActionsController.h"

#include "ui_UserActionsController.h"

#include "UserActionsTable.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "Catalogue.h"
#include "DirectoryLocations.h"
#include "Leftovers.h"
#include "Hyperlink.h"
#include "SettingAddress.h"

#include "Alert.h"
#include "Log.h"
#include "UserDefaults.h"
#include "VisibleNames.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int RowHeight = 44;
constexpr int IconColumnWidth = 44;
// Up to this many names are listed in the delete question; above it only their number is given, so
// that the alert stays small enough to read.
constexpr int MaximumListedActions = 10;

// Draws a row's details as rich text, white on the selection while the table has the focus in the
// active window.
class DetailsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text blanked the style paints just the background and the selection; otherwise
        // the plain name would show beneath the rich text.
        background.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);
        const bool highlighted =
            (option.state & QStyle::State_Selected) && view && view->hasFocus() && view->window()->isActiveWindow();
        QTextDocument document;
        // The model holds the details in two colourings, so the delegate picks one by role and
        // changes no colours itself.
        document.setHtml(
            index.data(highlighted ? UserActionsTable::HighlightedDetailsHtmlRole : UserActionsTable::DetailsHtmlRole)
                .toString());
        // Leaves 2 pixels free on each side, matching the shift of 2 in the translation below.
        document.setTextWidth(option.rect.width() - 4);
        // The painter is shared by the cells of the view, so its moved origin must be restored or
        // the following cells would be drawn out of place.
        painter->save();
        // Centres the text: in a row of 44 pixels a text 30 high starts 7 below the top. A text
        // higher than the row starts at the top, so its first line stays in view.
        const int top = option.rect.top() + qMax(0, (option.rect.height() - int(document.size().height())) / 2);
        painter->translate(option.rect.left() + 2, top);
        document.drawContents(painter);
        painter->restore();
    }
};

QString systemError()
{
    // Reads errno as it stands, so it must be called right after the failed call, before other
    // work can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

UserActionsController::UserActionsController(QWidget* pane)
    : QObject(pane), m_ui(std::make_unique<Ui::UserActionsController>())
{
    auto* content = new QWidget(pane);
    m_ui->setupUi(content);
    // What the pane showed before it was filled goes.
    if (QLayout* layout = pane->layout()) {
        // The items taken out belong to this loop, and each item's widget needs its own delete;
        // for a spacer the widget is null, which delete ignores.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

    m_model = new UserActionsTable(this);
    QTableView* table = m_ui->userActionsTable;
    table->setModel(m_model);
    // A view does not take ownership of its delegate, so the table is given as the parent that
    // deletes it.
    table->setItemDelegateForColumn(UserActionsTable::DetailsColumn, new DetailsDelegate(table));
    table->verticalHeader()->setDefaultSectionSize(RowHeight);
    table->horizontalHeader()->setSectionResizeMode(UserActionsTable::IconColumn, QHeaderView::Fixed);
    table->setColumnWidth(UserActionsTable::IconColumn, IconColumnWidth);

    // Without the catalogue's page the link says which setting it needs.
    const QUrl page = SettingAddress::webPage(Catalogue::WebPageKey);
    // Only an https address becomes a link; an empty one or another scheme leaves plain text. The
    // same condition is passed to SettingAddress::enable below, and the two must stay alike.
    if (!page.isEmpty() && page.scheme() == QLatin1String("https")) {
        Hyperlink::addHyperlink(m_ui->downloadActionsLink, page, QStringLiteral("Download more actions here"));
    } else {
        m_ui->downloadActionsLink->setTextFormat(Qt::PlainText);
        m_ui->downloadActionsLink->setText(QStringLiteral("Download more actions here"));
    }
    SettingAddress::enable(m_ui->downloadActionsLink, !page.isEmpty() && page.scheme() == QLatin1String("https"),
                           Catalogue::WebPageKey);

    connect(m_ui->removeUserScript, &QPushButton::clicked, this, &UserActionsController::deleteUserActions);
    connect(m_ui->revealUserScript, &QPushButton::clicked, this, &UserActionsController::revealInFinder);
    connect(m_ui->editUserScript, &QPushButton::clicked, this, &UserActionsController::editAction);
    connect(m_ui->checkForUpdates, &QPushButton::clicked, this, &UserActionsController::checkForUpdates);
    // The selection model exists only since setModel above and belongs to that model; setting
    // another model would need this connection made again.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &UserActionsController::tableViewSelectionDidChange);
    // A model reset clears the selection without sending selectionChanged, so without this the
    // buttons would stay enabled for rows that are gone.
    connect(m_model, &UserActionsTable::reloaded, this, &UserActionsController::tableViewSelectionDidChange);
    // Nothing has been selected yet, so this first call puts the buttons into their starting
    // state.
    tableViewSelectionDidChange();
}

UserActionsController::~UserActionsController() = default;

QTableView* UserActionsController::userActionsTable() const
{
    return m_ui->userActionsTable;
}

QPushButton* UserActionsController::removeUserScript() const
{
    return m_ui->removeUserScript;
}

QPushButton* UserActionsController::revealUserScript() const
{
    return m_ui->revealUserScript;
}

QPushButton* UserActionsController::editUserScript() const
{
    return m_ui->editUserScript;
}

QPushButton* UserActionsController::checkForUpdatesButton() const
{
    return m_ui->checkForUpdates;
}

QLabel* UserActionsController::downloadActionsLink() const
{
    return m_ui->downloadActionsLink;
}

void UserActionsController::tableViewSelectionDidChange()
{
    const qsizetype selected = selectedActions().size();
    m_ui->removeUserScript->setEnabled(selected >= 1);
    m_ui->revealUserScript->setEnabled(selected >= 1);
    // Editing takes exactly one action, while deleting and revealing take one or more. The update
    // check ignores the selection and needs only a row in the table.
    m_ui->editUserScript->setEnabled(selected == 1);
    m_ui->checkForUpdates->setEnabled(m_model->rowCount() > 0);
}

QList<ActionFilePtr> UserActionsController::selectedActions() const
{
    QList<ActionFilePtr> actions;
    QModelIndexList rows = m_ui->userActionsTable->selectionModel()->selectedRows();
    // The selection model promises no row order, so the rows are sorted: clicking row 5 and then
    // row 2 still gives 2 before 5, and the delete question lists names as the table does.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : std::as_const(rows)) {
        if (ActionFilePtr action = m_model->actionAtRow(row.row()))
            actions << action;
    }
    return actions;
}

void UserActionsController::deleteUserActions()
{
    // Fixed now: the list may change while the question waits for its answer.
    const QList<ActionFilePtr> actions = selectedActions();
    // An empty selection ends here without a question, so showDeleteConfirmation may count on at
    // least one action.
    if (actions.isEmpty() || !showDeleteConfirmation(actions))
        return;
    deleteActionFiles(actions);
}

bool UserActionsController::showDeleteConfirmation(const QList<ActionFilePtr>& actions) const
{
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    if (actions.size() == 1) {
        alert.title = QStringLiteral("Delete %1").arg(VisibleNames::oneLine(actions.first()->actionName()));
        alert.text = QStringLiteral("Are you sure you want to delete this action?\n\n"
                                    "Any actions setup in your grid that use it will no longer work.");
    } else {
        alert.title = QStringLiteral("Delete %1 User Actions").arg(actions.size());
        // Ten actions are still listed by name, one to a line; eleven get the general question,
        // with the number in the title.
        if (actions.size() <= MaximumListedActions) {
            QString list;
            for (const ActionFilePtr& action : actions)
                list += QStringLiteral("- ") + VisibleNames::oneLine(action->actionName()) + QLatin1Char('\n');
            alert.text = QStringLiteral("Are you sure you want to delete the following user actions?\n\n%1\n"
                                        "Any actions you have setup in the grid using these will no longer work.")
                             .arg(list);
        } else {
            alert.text = QStringLiteral("Are you sure you want to delete these actions?\n\n"
                                        "Any actions you have setup in the grid using these will no longer work.");
        }
    }
    // The first button is "Delete" through the order of alert.buttons above; changing that order
    // would change what this answer means.
    return alert.run() == Alert::FirstButton;
}

void UserActionsController::deleteActionFiles(const QList<ActionFilePtr>& actions)
{
    // Both sides of the comparison below are cleaned the same way, so a trailing slash or a ".."
    // in either cannot make equal folders look different.
    const QString folder = QDir::cleanPath(DirectoryLocations::userActionsDirectory());
    for (const ActionFilePtr& action : actions) {
        const QString path = QDir::cleanPath(QFileInfo(action->taskPath()).absoluteFilePath());
        // Only what lies directly in the folder: a path elsewhere is no user action to delete.
        if (QFileInfo(path).path() != folder) {
            Log::error(QStringLiteral("Error deleting user action with path %1: %2")
                           .arg(path, QStringLiteral("It is not in the user actions folder.")));
            continue;
        }
        struct stat st;
        const QByteArray encoded = QFile::encodeName(path);
        // lstat sees the link itself, so a link whose target is missing still counts as present
        // and is removed. An entry that is already gone is passed over without a log line.
        if (::lstat(encoded.constData(), &st) != 0)
            continue;
        // A link goes as a link: what it points to stays.
        if (!Leftovers::removeTree(encoded))
            Log::error(QStringLiteral("Error deleting user action with path %1: %2").arg(path, systemError()));
    }
    // The cache must go first, because reloadData asks this same parser and could otherwise list
    // the deleted actions again. These steps run even when a file could not be removed, so the
    // table shows what is really left.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    m_model->reloadData();
    ActionLibraryHooks::shared().rebuildGrid();
}

void UserActionsController::revealInFinder()
{
    const QList<ActionFilePtr> actions = selectedActions();
    // A std::function that was not set throws when called, so each slot tests its hook first.
    if (actions.isEmpty() || !m_hooks.revealFiles)
        return;
    QList<QUrl> urls;
    for (const ActionFilePtr& action : actions)
        urls << QUrl::fromLocalFile(action->taskPath());
    m_hooks.revealFiles(urls);
}

void UserActionsController::editAction()
{
    const QList<ActionFilePtr> actions = selectedActions();
    // The null grid action means that the copy is opened for the action file alone, not for an
    // entry of the grid.
    if (actions.size() == 1 && m_hooks.developActionByCopyingAction)
        m_hooks.developActionByCopyingAction(actions.first(), nullptr);
}

void UserActionsController::checkForUpdates()
{
    if (m_hooks.checkForActionUpdates)
        m_hooks.checkForActionUpdates();
}
