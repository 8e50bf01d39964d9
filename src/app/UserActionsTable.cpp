/*
 * Keeps a list of user actions and offers it to the table view as rows of an icon and a details
 * cell. The list changes only in reloadData, which runs at construction, on the reload
 * notification and when called from outside, and then emits reloaded. data answers from that list
 * alone, building the details HTML afresh for each request in a normal or a highlighted colouring.
 */
#include "UserActionsTable.h"

#include "ActionFileParser.h"
#include "ActionFilesController.h"
#include "Truncate.h"

#include "NotificationCenter.h"
#include "VisibleNames.h"

#include <QIcon>
#include <QPixmap>

UserActionsTable::UserActionsTable(QObject* parent) : QAbstractTableModel(parent)
{
    // The callback holds a bare pointer to this object, so the destructor has to remove the
    // observer before the object is gone.
    NotificationCenter::defaultCenter().addObserver(this, QVReloadUserActionsTable, nullptr,
                                                    [this](const Notification&) { reloadData(); });
    reloadData();
}

UserActionsTable::~UserActionsTable()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void UserActionsTable::reloadData()
{
    // The list is replaced between the two reset calls, so that views drop their old indexes.
    // reloaded follows after the reset, when listeners already see the new rows.
    beginResetModel();
    m_actions = ActionFileParser::sharedActionFileParser().getUserActionFiles();
    endResetModel();
    Q_EMIT reloaded();
}

QString UserActionsTable::columnIdentifier(int column)
{
    return column == IconColumn ? QStringLiteral("icon") : QStringLiteral("details");
}

int UserActionsTable::rowCount(const QModelIndex& parent) const
{
    // A table has no rows beneath a cell, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_actions.size());
}

int UserActionsTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QString UserActionsTable::detailsHtml(const ActionFile& action, bool highlighted)
{
    const QString text = highlighted ? QStringLiteral("#ffffff") : QStringLiteral("#000000");
    const QString version = highlighted ? QStringLiteral("rgba(255,255,255,0.6)") : QStringLiteral("#737373");
    // The name is cut before it is escaped, so the limit counts real characters and cannot split
    // "&amp;" in two. Both values go into one arg call, so a "%1" within a name is left alone.
    QString html =
        QStringLiteral("<div style=\"font-size:13pt; color:%1\">%2")
            .arg(text,
                 Truncate::truncateToLength(VisibleNames::oneLine(action.actionName()), NameLength).toHtmlEscaped());
    if (!action.version().isEmpty())
        html += QStringLiteral(" <span style=\"color:%1\">%2</span>").arg(version, action.version().toHtmlEscaped());
    html += QStringLiteral("</div>");
    if (!action.actionDescription().isEmpty()) {
        // The separator is two characters, a backslash and an n, not a line break; a description
        // without it is taken whole.
        const QString description = action.actionDescription().section(QStringLiteral("\\n"), 0, 0);
        html +=
            QStringLiteral("<div style=\"font-size:11pt; color:%1\">%2</div>").arg(text, description.toHtmlEscaped());
    }
    return html;
}

QVariant UserActionsTable::data(const QModelIndex& index, int role) const
{
    // Looking up before the validity test does no harm: QList::value answers a null action for row
    // -1 or a row past the end.
    const ActionFilePtr action = actionAtRow(index.row());
    if (!index.isValid() || !action)
        return QVariant();
    if (index.column() == IconColumn) {
        if (role == Qt::DecorationRole)
            return QIcon(QPixmap::fromImage(action->icon()));
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Plain text for tooltips and for the view's own use; DetailsDelegate blanks it and draws
        // one of the HTML roles instead.
        return VisibleNames::oneLine(action->actionName());
    case DetailsHtmlRole:
        return detailsHtml(*action, false);
    case HighlightedDetailsHtmlRole:
        return detailsHtml(*action, true);
    default:
        return QVariant();
    }
}
