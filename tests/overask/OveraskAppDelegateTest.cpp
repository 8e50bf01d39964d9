/*
 * Drives the replace question in-process, by clicks on its real widgets, and checks the line
 * written for an answer, the code carried by finished() and the text shown for the item's name.
 * Each test builds a Launched, which gives the delegate a buffer as output and launches it. The
 * test then clicks or closes and reads the buffer and the signal spy at once, without running an
 * event loop, so answer and signal must come within the click itself. Expected questions come from
 * message(), which takes the name as it should appear, not as it was given.
 */
#include "OveraskAppDelegate.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A launched delegate whose answer goes into a buffer.
struct Launched {
    explicit Launched(const QString& name, const QString& mode)
        : delegate(name, mode), finished(&delegate, &OveraskAppDelegate::finished)
    {
        output.open(QIODevice::WriteOnly);
        // The output goes in before the launch, so an answer has its buffer from the moment the
        // window can be clicked. The delegate gets a pointer and the buffer stays here, which lets
        // a test close it and open it again in another mode.
        delegate.setOutput(&output);
        delegate.applicationDidFinishLaunching();
    }

    // Finds the button by object name whether or not it is visible, and gives null if there is
    // none of that name.
    QPushButton* button(const char* name) const
    {
        return delegate.window()->findChild<QPushButton*>(QLatin1String(name));
    }

    // The order of these members matters. They are destroyed from the bottom up: first the spy,
    // then the delegate, and last the buffer the delegate points to. The spy also needs a finished
    // delegate to connect to.
    QBuffer output;
    OveraskAppDelegate delegate;
    QSignalSpy finished;
};

void clickCheckBox(QCheckBox* box)
{
    // Where a person would click: the box and its title, not the empty rest of the row.
    QStyleOptionButton option;
    // initFrom copies the box's present rectangle and state, so the style answers in the box's own
    // coordinates, which are the ones mouseClick takes.
    option.initFrom(box);
    const QRect clickRect = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, clickRect.center());
}

QString message(const QString& name)
{
    // U+2068 and U+2069 isolate the name, so that a right-to-left name cannot reorder the sentence
    // around it. Both sit inside the quotation marks U+201C and U+201D.
    return QStringLiteral("An item named \u201C\u2068") + name +
           QStringLiteral(
               "\u2069\u201D already exists in this location. Do you want to replace it with the one you\u2019re "
               "moving?");
}

} // namespace

TEST(OveraskAppDelegateTest, EachButtonWritesItsLineAndEndsTheProgram)
{
    struct Case {
        const char* mode;
        bool applyToAll;
        const char* button;
        QByteArray expected;
    };
    // A ticked box adds "-ALL" to YES and NO but leaves STOP as it is. An empty mode and
    // "Multiple" behave as a question about one item, so they have no rows for dontReplace or the
    // box, which are hidden then.
    const Case cases[] = {
        {"multiple", false, "replace", "YES\n"},
        {"multiple", true, "replace", "YES-ALL\n"},
        {"multiple", false, "dontReplace", "NO\n"},
        {"multiple", true, "dontReplace", "NO-ALL\n"},
        {"multiple", false, "stop", "STOP\n"},
        {"multiple", true, "stop", "STOP\n"},
        {"", false, "replace", "YES\n"},
        {"", false, "stop", "STOP\n"},
        {"Multiple", false, "replace", "YES\n"},
        {"Multiple", false, "stop", "STOP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.applyToAll ? " applyToAll " : " ") + c.button);
        Launched launched(QStringLiteral("report.pdf"), QString::fromUtf8(c.mode));
        if (c.applyToAll) {
            clickCheckBox(launched.delegate.applyToAll());
            // Without this check a click that missed the box would show only as a missing "-ALL",
            // and in the "stop" row not at all.
            ASSERT_TRUE(launched.delegate.applyToAll()->isChecked());
        }
        QPushButton* button = launched.button(c.button);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);

        EXPECT_EQ(launched.output.data(), c.expected);
        // The count comes first because at(0) needs an entry. The entry's first value is the code
        // that finished() carries, 0 for an answer that was written.
        ASSERT_EQ(launched.finished.size(), 1);
        EXPECT_EQ(launched.finished.at(0).at(0).toInt(), 0);
    }
}

TEST(OveraskAppDelegateTest, OnlyTheFirstAnswerCounts)
{
    Launched launched(QStringLiteral("report.pdf"), QStringLiteral("multiple"));
    // Three endings in a row: the first click writes its line and emits finished(). The second
    // click and the close must then add neither a line nor a signal.
    QTest::mouseClick(launched.button("replace"), Qt::LeftButton);
    QTest::mouseClick(launched.button("stop"), Qt::LeftButton);
    launched.delegate.window()->close();

    EXPECT_EQ(launched.output.data(), QByteArray("YES\n"));
    EXPECT_EQ(launched.finished.size(), 1);
}

TEST(OveraskAppDelegateTest, ClosingTheWindowEndsWithoutAnAnswer)
{
    Launched launched(QStringLiteral("report.pdf"), QStringLiteral("multiple"));
    launched.delegate.window()->close();
    ASSERT_EQ(launched.finished.size(), 1);
    // Closing gives the same code 0 as an answer does, so only the empty output tells the two
    // apart.
    EXPECT_EQ(launched.finished.at(0).at(0).toInt(), 0);

    // A click that was already on its way answers nothing either.
    launched.delegate.replace();
    EXPECT_TRUE(launched.output.data().isEmpty());
    EXPECT_EQ(launched.finished.size(), 1);
}

TEST(OveraskAppDelegateTest, AnAnswerThatCannotBeWrittenEndsWithAFailure)
{
    Launched launched(QStringLiteral("report.pdf"), QStringLiteral("multiple"));
    // The delegate still points to this buffer. Opened for reading only, it refuses the write,
    // which stands in for an output that fails.
    launched.output.close();
    launched.output.open(QIODevice::ReadOnly);
    QTest::mouseClick(launched.button("replace"), Qt::LeftButton);
    ASSERT_EQ(launched.finished.size(), 1);
    EXPECT_NE(launched.finished.at(0).at(0).toInt(), 0);
}

TEST(OveraskAppDelegateTest, OnlyTheExactModeWordMultipleOffersTheAnswersForAll)
{
    // The mode is compared as it stands: neither case nor a trailing space is forgiven, and an
    // unknown word such as "single" gives the question with two buttons rather than an error.
    const struct {
        const char* mode;
        bool multiple;
    } cases[] = {{"multiple", true},  {"", false},          {"Multiple", false},
                 {"MULTIPLE", false}, {"multiple ", false}, {"single", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Launched launched(QStringLiteral("report.pdf"), QString::fromUtf8(c.mode));
        EXPECT_TRUE(launched.delegate.window()->isVisible());
        EXPECT_EQ(launched.delegate.applyToAll()->isVisible(), c.multiple);
        EXPECT_EQ(launched.button("dontReplace")->isVisible(), c.multiple);
        EXPECT_TRUE(launched.button("replace")->isVisible());
        EXPECT_TRUE(launched.button("stop")->isVisible());
    }
}

TEST(OveraskAppDelegateTest, NoArgumentsAskAboutAnItemWithAnEmptyNameInACentredWindow)
{
    // Braces are needed here: with parentheses this line would declare a function instead of an
    // object.
    Launched launched{QString(), QString()};
    EXPECT_EQ(launched.delegate.message()->text().toStdString(), message(QString()).toStdString());
    EXPECT_FALSE(launched.delegate.applyToAll()->isVisible());
    EXPECT_FALSE(launched.button("dontReplace")->isVisible());

    QWidget* window = launched.delegate.window();
    ASSERT_TRUE(window->isVisible());
    // Centred to the pixel; the frame around it is the window manager's.
    const QPoint offset = window->geometry().center() - window->screen()->availableGeometry().center();
    // The distance adds the horizontal and vertical offsets. Since center() rounds to whole
    // pixels, one pixel off in each direction still passes.
    EXPECT_LE(offset.manhattanLength(), 2);
}

TEST(OveraskAppDelegateTest, TheNameIsShownAsPlainTextAndCutTo220Points)
{
    // The name has a tag and an entity, so a label that read it as rich text would show something
    // else. It must come through letter for letter.
    const QString markup = QStringLiteral("<b>x</b> &amp;");
    {
        Launched launched(markup, QStringLiteral("multiple"));
        EXPECT_EQ(launched.delegate.message()->text().toStdString(), message(markup).toStdString());
        EXPECT_EQ(launched.delegate.message()->textFormat(), Qt::PlainText);
    }
    {
        const QString longName = QStringLiteral("A rather long document name that goes on well beyond the "
                                                "room the question gives it, version 42 final.pdf");
        Launched launched(longName, QStringLiteral("multiple"));
        const QString text = launched.delegate.message()->text();
        // With the opening quotation mark at 20 and the closing one at 30, the isolate marks are
        // at 21 and 29. The name then starts at 22 and has 30 - 20 - 3 = 7 characters.
        const qsizetype open = text.indexOf(QChar(0x201C));
        const qsizetype close = text.indexOf(QChar(0x201D));
        ASSERT_TRUE(open >= 0 && close > open);
        // Inside the quotation marks, the name's isolate marks.
        const QString shown = text.mid(open + 2, close - open - 3);
        EXPECT_EQ(text.toStdString(), message(shown).toStdString());
        EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
        // Without its three dots the shown name must be an unchanged beginning of the long one.
        // The 220 points below include the dots.
        EXPECT_TRUE(longName.startsWith(shown.chopped(3)));
        EXPECT_LE(QFontMetricsF(launched.delegate.message()->font()).horizontalAdvance(shown), 220.0);
    }
}

TEST(OveraskAppDelegateTest, TheNameStaysOnOneLineAndItsDirectionInsideIt)
{
    // Control characters become their visible pictures one by one, so "\r\n" gives two marks,
    // U+240D and U+240A. Delete becomes U+2421, while U+0085 and U+2028 share U+2424.
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"two\nlines\r\n", "two\u240Alines\u240D\u240A"},
        {QStringLiteral("tab\there\u007F\u0085\u2028"), QStringLiteral("tab\u2409here\u2421\u2424\u2424")},
        // Direction controls show as marks, so that what is shown is what is there: the name is not
        // reordered, and nothing in it can end the isolate it is shown in.
        {QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("evil[U+202E]txt.exe")},
        {QStringLiteral("a\u2069\u202Ab"), QStringLiteral("a[U+2069][U+202A]b")},
        {QStringLiteral("\u202Bc\u202C"), QStringLiteral("[U+202B]c[U+202C]")},
        {QStringLiteral("d\u202De"), QStringLiteral("d[U+202D]e")},
        {QStringLiteral("\u2066x\u2067"), QStringLiteral("[U+2066]x[U+2067]")},
        {QStringLiteral("\u2068z\u2069"), QStringLiteral("[U+2068]z[U+2069]")},
        {QStringLiteral("a\u200Eb\u200F"), QStringLiteral("a[U+200E]b[U+200F]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The conversion is checked by itself first, then through the whole question, which shows
        // that the launch applies it too.
        EXPECT_EQ(OveraskAppDelegate::oneLineName(c.name).toStdString(), c.shown.toStdString());
        Launched launched(c.name, QStringLiteral("multiple"));
        EXPECT_EQ(launched.delegate.message()->text().toStdString(), message(c.shown).toStdString());
    }

    // A thousand line breaks make one short line, cut like any long name; the window stays small.
    Launched launched(QString(QStringLiteral("x\n")).repeated(1000), QStringLiteral("multiple"));
    const QWidget* window = launched.delegate.window();
    EXPECT_LT(window->height(), window->screen()->availableGeometry().height() / 2);
    // The text must still hold the first break as a mark between two letters, so the name was
    // converted and not cut off at its first line.
    EXPECT_TRUE(launched.delegate.message()->text().contains(QStringLiteral("x\u240Ax")));
}
