#pragma once

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>

class QCheckBox;
class QFont;
class QIODevice;
class QLabel;
class QPushButton;
class QWidget;

namespace Ui {
class OveraskAppDelegate;
}

// Asks whether an existing item is to be replaced by the one being moved and writes the answer
// as one line on standard output. The program that started us reads that line.
class OveraskAppDelegate : public QObject {
    Q_OBJECT

public:
    // `name` is the existing item's display name; `mode` "multiple" means more items follow.
    OveraskAppDelegate(const QString& name, const QString& mode, QObject* parent = nullptr);
    ~OveraskAppDelegate() override;

    QWidget* window() const { return m_window; }
    QLabel* message() const { return m_message; }
    QCheckBox* applyToAll() const { return m_applyToAll; }

    // Where the answer goes; standard output unless a test gives another device.
    void setOutput(QIODevice* output);

    // The longest prefix of `string` that fits `width` together with "...", less one character;
    // `string` itself when it fits. Widths are in device-independent pixels.
    static QString stringByTruncatingString(const QString& string, double width, const QFont& font);
    // The name on one line, its line breaks, other control characters and direction controls shown as
    // visible marks.
    static QString oneLineName(const QString& name);
    // The question naming the item, the name isolated from the sentence's direction.
    static QString question(const QString& displayedName);
    // The font the name is measured and shown in.
    static QFont smallSystemFont();

public Q_SLOTS:
    void applicationDidFinishLaunching();
    void replace();
    void dontReplace();
    void stop();

Q_SIGNALS:
    // The program is to end with this exit status; emitted once.
    void finished(int exitCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(const char* line);

    std::unique_ptr<Ui::OveraskAppDelegate> m_ui;
    std::unique_ptr<QWidget> m_ownedWindow;
    QWidget* m_window = nullptr;
    QLabel* m_message = nullptr;
    QCheckBox* m_applyToAll = nullptr;
    QPushButton* m_dontReplace = nullptr;
    QString m_name;
    QString m_mode;
    QFile m_standardOutput;
    QIODevice* m_output = nullptr;
    bool m_ended = false;
};
