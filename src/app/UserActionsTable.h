#pragma once

#include "ActionFile.h"

#include <QAbstractTableModel>
#include <QList>

class QTableView;

// The rows of the User Actions pane: its own copy of the user actions as the parser lists them,
// renewed whenever the installer reports a change, so that a row always names the action it showed.
// Two columns: "icon" and "details".
class UserActionsTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IconColumn, DetailsColumn };
    // The details as rich text, for the delegate that draws them.
    static constexpr int DetailsHtmlRole = Qt::UserRole + 1;
    static constexpr int HighlightedDetailsHtmlRole = Qt::UserRole + 2;
    static constexpr int NameLength = 30;

    explicit UserActionsTable(QObject* parent = nullptr);
    ~UserActionsTable() override;

    // Takes the parser's list of user actions anew.
    void reloadData();
    const QList<ActionFilePtr>& actions() const { return m_actions; }
    ActionFilePtr actionAtRow(int row) const { return m_actions.value(row); }

    // The details cell: the name cut to 30 characters and the version at 13 points, then the
    // description up to its first "\n" (a backslash and an n) at 11 points; white when highlighted.
    static QString detailsHtml(const ActionFile& action, bool highlighted);
    static QString columnIdentifier(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void reloaded();

private:
    QList<ActionFilePtr> m_actions;
};
