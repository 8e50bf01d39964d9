#pragma once

#include "Scheduler.h"

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

class PasteboardData;
struct Notification;

// The program's icon, 26 x 16 points: the idle icon and, inside its 13 x 9 point window, the state
// of the running tasks (a bar for the overall progress, moving stripes while only indeterminate
// tasks run, and a success or failure image that slides in when a task ends, rests and is pushed
// out by the arrow). It learns about tasks only from the task engine's notifications and the row
// list.
//
// The view is drawn into images. Each new image goes to the tray icon (a message to the tray) and
// repaints the widget, which is what the status item's own window shows where there is no tray;
// both happen at most 25 times a second, however fast the animation ticks. Main thread only.
class StatusItemView : public QWidget {
    Q_OBJECT
public:
    enum StatusItemAnimation : qint64 {
        StatusItemAnimationNone = 0,
        StatusItemAnimationProgress = 1,
        StatusItemAnimationSuccess = 2,
        StatusItemAnimationFailure = 3,
        StatusItemAnimationIndeterminate = 4,
    };

    static constexpr int ViewWidth = 26;
    static constexpr int ViewHeight = 16;
    static constexpr double TickInterval = 0.02;
    static constexpr double IndeterminateTickInterval = 0.04;
    static constexpr double ExitStatusDelay = 0.3;
    static constexpr double ExitImageRest = 0.5;
    // Each image is a message to the tray; 25 a second are plenty for the eye.
    static constexpr double MinimumImageInterval = 0.04;

    explicit StatusItemView(QWidget* parent = nullptr);
    ~StatusItemView() override;

    // The tray icon that shows this view's images; none where the status item has its own window.
    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    void setStatusItem(QSystemTrayIcon* statusItem);

    // Notification handlers.
    void updateProgress(const Notification& notification);
    void updateDeterminate();
    void taskCompleted(const Notification& notification);
    void tasksCleanup();

    // The animation engine.
    void startAnimation();
    void stopAnimation();
    void advanceAnimation();
    void animationFinished(StatusItemAnimation kind);
    void showExitStatusAnimation();
    void showArrow();

    // Light images on a dark panel: the application's palette has a dark window colour.
    bool isDarkMode() const;

    // The view drawn now, at `scale` pixels per point.
    QImage renderImage(double scale) const;
    // Draws the view into a painter whose (0, 0) is the view's top left, measured in points.
    void drawRect(QPainter& painter, double scale) const;
    // Books a new image: at once, or when 1/25 s has passed since the last one.
    void display();

    // The last image sent out, at 1x and 2x, and how many have been sent.
    const QImage& image(double scale = 1) const { return scale > 1 ? m_image2x : m_image1x; }
    QIcon icon() const;
    quint64 imageCount() const { return m_imageCount; }

    StatusItemAnimation currentAnimation() const { return m_currentAnimation; }
    StatusItemAnimation nextAnimation() const { return m_nextAnimation; }
    double currentAnimationValue() const { return m_currentAnimationValue; }
    double targetAnimationValue() const { return m_targetAnimationValue; }
    qint64 animationStep() const { return m_animationStep; }
    bool isAnimating() const;
    bool ignoreProgressUpdates() const { return m_ignoreProgressUpdates; }
    bool showProgressBarAnimation() const { return m_showProgressBarAnimation; }
    bool showIndeterminateProgressBarAnimation() const { return m_showIndeterminateProgressBarAnimation; }
    bool animatingShowArrow() const { return m_animatingShowArrow; }
    bool waitingForProgressMax() const { return m_waitingForProgressMax; }
    // From a task's end until the arrow is back: its exit image is waiting, sliding or resting.
    bool exitStatusPending() const { return m_exitStatusPending; }

    QSize sizeHint() const override { return QSize(ViewWidth, ViewHeight); }

Q_SIGNALS:
    // A left or right button went down on the view.
    void clicked();
    // A drag came over the view, or left it. The view never takes the drop itself.
    void dragEntered(const PasteboardData& pasteboard);
    void dragExited();
    // A new image went out.
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleExitStatusAnimation();
    void sendImage();

    QPointer<QSystemTrayIcon> m_statusItem;
    Scheduler::CallId m_animationTimer = 0;
    StatusItemAnimation m_currentAnimation = StatusItemAnimationNone;
    StatusItemAnimation m_nextAnimation = StatusItemAnimationNone;
    double m_currentAnimationValue = 0;
    double m_targetAnimationValue = 0;
    qint64 m_animationStep = 0;
    bool m_ignoreProgressUpdates = false;
    bool m_showProgressBarAnimation = false;
    bool m_showIndeterminateProgressBarAnimation = false;
    bool m_animatingShowArrow = false;
    bool m_waitingForProgressMax = false;
    bool m_exitStatusPending = false;

    Scheduler::CallId m_imageCall = 0;
    double m_lastImageTime = 0;
    bool m_imageSent = false;
    quint64 m_imageCount = 0;
    QImage m_image1x;
    QImage m_image2x;
};
