#pragma once

#include "ActionFile.h"
#include "GridAction.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace Ui {
class DevelopActionController;
}

// The window that makes a new user action from one of the two shipped templates, or as a copy of
// an installed action (and of a tile that runs it). Create writes a new metadata header, has the
// installer copy the source under the new name with that header, then adds the action to the grid
// and opens its script in the text editor.
class DevelopActionController : public QObject {
    Q_OBJECT
public:
    static inline const QString RubyTemplateName = QStringLiteral("Custom Action Ruby Template");
    static inline const QString PythonTemplateName = QStringLiteral("Custom Action Python Template");
    static inline const QString IncludeDevelopCommentsKey = QStringLiteral("IncludeDevelopComments");
    static inline const QString DevelopPreferredLanguageKey = QStringLiteral("DevelopPreferredLanguage");

    static DevelopActionController& sharedDevelopActionController();

    DevelopActionController();
    ~DevelopActionController() override;

    // A new action from a template; `name` is the suggested name.
    void developActionWithName(const QString& name);
    // A copy of `actionFile`; with a tile, the tile is copied too (its values and icon).
    void developActionByCopyingAction(const ActionFilePtr& actionFile, const GridActionPtr& gridAction = nullptr);

    void createAction();
    void cancel();
    void dragsClicked();

    // Why `name` can't name an action (it would break the header line or the file name); empty when
    // it can.
    static QString nameProblem(const QString& name);

    QWidget* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    const ActionFilePtr& actionFile() const { return m_actionFile; }
    const GridActionPtr& gridAction() const { return m_gridAction; }

    QLineEdit* actionName() const;
    QPlainTextEdit* actionDescription() const;
    QLineEdit* actionCreator() const;
    QLineEdit* actionURL() const;
    QCheckBox* supportsDrags() const;
    QCheckBox* supportsClicks() const;
    QCheckBox* supportsFiles() const;
    QCheckBox* supportsText() const;
    QCheckBox* runsSandboxed() const;
    QCheckBox* includeComments() const;
    QComboBox* language() const;
    QPushButton* createButton() const;
    QPushButton* cancelButton() const;

private:
    void showWindow();
    void setPlaceHolderStrings();
    QString headerText(const QString& name, const QString& description, const QString& creator,
                       const QString& url) const;
    // Installs the source under the new name; true only when the install completed.
    bool install(const QString& header, const QString& name);
    static void showCriticalAlert(const QString& title, const QString& text = QString());

    std::unique_ptr<Ui::DevelopActionController> m_ui;
    QPointer<QWidget> m_window;
    ActionFilePtr m_actionFile;
    GridActionPtr m_gridAction;
    // A new action takes its template at each Create, so a changed language is followed.
    bool m_fromTemplate = false;
};
