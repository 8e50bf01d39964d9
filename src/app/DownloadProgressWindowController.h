#pragma once

#include "DownloadProgressWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace Ui {
class DownloadProgressWindowController;
}

// The progress window of unpacking and catalogue downloads: a label, a bar from 0 to 100 and a
// Cancel button. The window is loaded when the controller is made.
class DownloadProgressWindowController : public QObject, public DownloadProgressWindow {
    Q_OBJECT
public:
    DownloadProgressWindowController();
    ~DownloadProgressWindowController() override;

    // From now on DownloadProgressWindow::create() makes windows of this class.
    static void registerFactory();

    QWidget* window() const { return m_window; }
    QProgressBar* progressIndicator() const;
    QLabel* progressLabel() const;
    QPushButton* cancelButton() const;

    void showProgressWindow() override;
    bool isVisible() const override;
    void close() override;
    void setDelegate(QObject* delegate) override { m_delegate = delegate; }
    QObject* delegate() const override { return m_delegate; }
    void cancelDownload() override;
    bool isCancelEnabled() const override;
    void setIndeterminate(bool indeterminate) override;
    bool isIndeterminate() const override { return m_indeterminate; }
    void setValue(double value) override;
    double value() const override { return m_value; }
    void setAnimating(bool animating) override;
    bool isAnimating() const override { return m_animating; }
    void setLabelText(const QString& text) override;
    QString labelText() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();
    void updateBar();

    std::unique_ptr<Ui::DownloadProgressWindowController> m_ui;
    QWidget* m_window = nullptr;
    QPointer<QObject> m_delegate;
    double m_value = 0;
    bool m_indeterminate = false;
    bool m_animating = false;
    bool m_inCancel = false;
};
