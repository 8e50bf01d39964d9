#include "OveraskAppDelegate.h"

#include "ui_OveraskAppDelegate.h"

#include "VisibleNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <unistd.h>

namespace {
// The name is cut to this width before it goes into the question.
constexpr double NameWidth = 220.0;
// The size of small controls' text.
constexpr double SmallFontPointSize = 11.0;

constexpr char16_t FirstStrongIsolate = 0x2068;
constexpr char16_t PopDirectionalIsolate = 0x2069;
} // namespace

OveraskAppDelegate::OveraskAppDelegate(const QString& name, const QString& mode, QObject* parent)
    : QObject(parent), m_ui(std::make_unique<Ui::OveraskAppDelegate>()),
      m_ownedWindow(std::make_unique<QWidget>(nullptr, Qt::Dialog)), m_name(name), m_mode(mode)
{
    m_window = m_ownedWindow.get();
    m_ui->setupUi(m_window);
    m_message = m_ui->message;
    m_applyToAll = m_ui->applyToAll;
    m_dontReplace = m_ui->dontReplace;
    connect(m_ui->replace, &QPushButton::clicked, this, &OveraskAppDelegate::replace);
    connect(m_dontReplace, &QPushButton::clicked, this, &OveraskAppDelegate::dontReplace);
    connect(m_ui->stop, &QPushButton::clicked, this, &OveraskAppDelegate::stop);
    m_window->installEventFilter(this);
}

OveraskAppDelegate::~OveraskAppDelegate()
{
    // The window goes first, while the filter it reports to is still whole.
    m_window->removeEventFilter(this);
    m_ownedWindow.reset();
}

void OveraskAppDelegate::setOutput(QIODevice* output)
{
    m_output = output;
}

QFont OveraskAppDelegate::smallSystemFont()
{
    // The application font at the small control size of 11 points; a desktop whose regular font is
    // already smaller keeps its own size, so that the question is never larger than ordinary text.
    QFont font = QApplication::font();
    if (font.pointSizeF() > SmallFontPointSize)
        font.setPointSizeF(SmallFontPointSize);
    return font;
}

QString OveraskAppDelegate::stringByTruncatingString(const QString& string, double width, const QFont& font)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(string) <= width)
        return string;

    // Cuts fall between characters only: half a surrogate pair shows as a broken glyph, and measures
    // wider than the whole pair.
    QList<qsizetype> cuts{0};
    for (qsizetype i = 1; i <= string.size(); ++i) {
        if (i == string.size() || !(string.at(i - 1).isHighSurrogate() && string.at(i).isLowSurrogate()))
            cuts.append(i);
    }

    const QString ellipsis = QStringLiteral("...");
    const double room = width - metrics.horizontalAdvance(ellipsis);
    // Prefix widths grow with their length, so the longest prefix that fits is found by halving:
    // cut `fits` fits (or is the empty prefix), cut `tooWide` does not (the whole string is wider than
    // the width, so wider than the room).
    qsizetype fits = 0;
    qsizetype tooWide = cuts.size() - 1;
    while (tooWide - fits > 1) {
        const qsizetype middle = fits + (tooWide - fits) / 2;
        if (metrics.horizontalAdvance(string.left(cuts.at(middle))) <= room)
            fits = middle;
        else
            tooWide = middle;
    }

    // The last character of the fitting prefix gives way to the ellipsis.
    qsizetype keep = qMax<qsizetype>(fits - 1, 0);
    QString result = string.left(cuts.at(keep)) + ellipsis;
    // Kerning against the full stops can widen the join; never hand back more than the width.
    while (keep > 0 && metrics.horizontalAdvance(result) > width) {
        --keep;
        result = string.left(cuts.at(keep)) + ellipsis;
    }
    return result;
}

QString OveraskAppDelegate::oneLineName(const QString& name)
{
    return VisibleNames::oneLine(name);
}

QString OveraskAppDelegate::question(const QString& displayedName)
{
    // The name is isolated, so that its own direction stays inside it.
    return QStringLiteral("An item named \u201C%1\u201D already exists in this location. Do you want to "
                          "replace it with the one you\u2019re moving?")
        .arg(QChar(FirstStrongIsolate) + displayedName + QChar(PopDirectionalIsolate));
}

void OveraskAppDelegate::applicationDidFinishLaunching()
{
    const QFont font = smallSystemFont();
    const QString name = stringByTruncatingString(oneLineName(m_name), NameWidth, font);
    m_message->setFont(font);
    m_message->setText(question(name));
    m_ui->icon->setPixmap(m_window->style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));

    if (m_mode != QLatin1String("multiple")) {
        m_applyToAll->hide();
        m_dontReplace->hide();
    }

    m_window->adjustSize();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The frame is not known before the window manager has drawn it, so the content is centred.
        QRect content(QPoint(), m_window->size());
        content.moveCenter(screen->availableGeometry().center());
        m_window->setGeometry(content);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OveraskAppDelegate::replace()
{
    answer(m_applyToAll->checkState() != Qt::Unchecked ? "YES-ALL\n" : "YES\n");
}

void OveraskAppDelegate::dontReplace()
{
    answer(m_applyToAll->checkState() != Qt::Unchecked ? "NO-ALL\n" : "NO\n");
}

void OveraskAppDelegate::stop()
{
    answer("STOP\n");
}

bool OveraskAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the window is no answer: the program ends and the caller reads end of file. Nothing
    // else could quit a program whose only window is gone.
    if (watched == m_window && event->type() == QEvent::Close && !m_ended) {
        m_ended = true;
        Q_EMIT finished(0);
    }
    return QObject::eventFilter(watched, event);
}

void OveraskAppDelegate::answer(const char* line)
{
    // One answer only: a second click queued before the program ends must not add a line.
    if (m_ended)
        return;
    m_ended = true;

    QIODevice* output = m_output;
    if (!output) {
        if (!m_standardOutput.isOpen())
            m_standardOutput.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
                                  QFileDevice::DontCloseHandle);
        output = &m_standardOutput;
    }
    const QByteArray bytes(line);
    bool written = output->isWritable() && output->write(bytes) == bytes.size();
    if (auto* file = qobject_cast<QFileDevice*>(output))
        written = file->flush() && written;
    // An answer that never reached the caller must not end like one that did.
    Q_EMIT finished(written ? 0 : 1);
}
