/*
 * Pins down how the header comment of an action script turns into an ActionFile and which problems
 * validation then reports. Table rows pair script bytes with a check; one parameterized test feeds
 * the bytes to ActionHeaderParser::parseData and hands the result to the check. Separate tests
 * call the value functions for yes/no and Handles directly. The fixture tests go through
 * ActionFileParser with real files under the test home, capturing log lines through a sink and
 * reading alerts from TestEnvironment.
 */
#include "ActionFileParser.h"
#include "ActionHeaderParser.h"
#include "TestEnvironment.h"

#include "Alert.h"
#include "Log.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct HeaderCase {
    const char* name;
    // A plain literal converts up to its first NUL, so a row written this way cannot carry an
    // embedded zero byte.
    QByteArray script;
    // Receives the pointer as parsed, which is null when the bytes are not valid UTF-8, even if
    // the bad byte comes after the header. Rows that expect a file may dereference it at once, so
    // a wrongly null result crashes the run unless the row asserts first.
    std::function<void(const ActionFilePtr&)> check;
};

// Must stay above kCases: both are built at run time in order of definition, and the rows
// concatenate this value. The closing newline matters too, since rows append the next header line
// directly.
const QByteArray kMarker = "# Quorvane Action Info\n";
// A complete header whose fields the cases below leave out one at a time.
const QByteArray kComplete = "# Name: Upload\n# Description: Uploads files\n# Handles: Files\n"
                             "# Creator: Someone\n# URL: https://example.invalid\n";

// Flattens the problem list into the text a user would read, one "-...\n" line per problem, so a
// single comparison covers wording, order and the absence of extra problems.
QString problems(const ActionFile& a)
{
    return ActionHeaderParser::problemText(ActionHeaderParser::validationProblems(a));
}

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// HeaderCase. Without it a failing row would be shown as a raw byte dump.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderCases : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCases, ParsesAsTheFormatSays)
{
    const ActionFilePtr a = ActionHeaderParser::parseData(GetParam().script, false);
    GetParam().check(a);
}

const HeaderCase kCases[] = {
    {"CrlfMarkerNeverMatches", "#!/usr/bin/ruby\r\n# Quorvane Action Info\r\n# Name: Upload\r\n",
     [](const ActionFilePtr& a) {
         // ASSERT_TRUE returns from the lambda only, which is enough to keep a null pointer from
         // being dereferenced below.
         ASSERT_TRUE(a);
         EXPECT_TRUE(a->metaDataNotFound());
         EXPECT_TRUE(a->actionName().isNull());
         // A missing marker is reported alone; the absent Name, Description and other fields are
         // not listed as well.
         EXPECT_EQ(problems(*a), QStringLiteral("-Section beginning with # Quorvane Action Info not found\n"));
     }},
    {"CrAfterFieldValuesIsTrimmed", kMarker + "# Name: Upload\r\n# Description: Up\r\n",
     [](const ActionFilePtr& a) {
         // Unlike the marker line, which must match exactly, a field line may end in CR because
         // its value is trimmed.
         EXPECT_EQ(a->actionName(), QStringLiteral("Upload"));
         EXPECT_EQ(a->actionDescription(), QStringLiteral("Up"));
     }},
    {"MarkerWithTrailingBlankIsNoMarker", "# Quorvane Action Info \n# Name: Upload\n",
     [](const ActionFilePtr& a) { EXPECT_TRUE(a->metaDataNotFound()); }},
    {"DestinationMarkerIsAccepted", "# Quorvane Destination Info\n# Name: Upload\n",
     [](const ActionFilePtr& a) {
         EXPECT_FALSE(a->metaDataNotFound());
         EXPECT_EQ(a->actionName(), QStringLiteral("Upload"));
     }},
    {"BlankLineUnderMarkerEndsHeader", kMarker + "\n" + kComplete,
     [](const ActionFilePtr& a) {
         // The marker itself was found, so this is a header with no fields rather than no header:
         // the empty line ends it before any of kComplete is read.
         EXPECT_FALSE(a->metaDataNotFound());
         EXPECT_TRUE(a->actionName().isNull());
         EXPECT_TRUE(a->creator().isNull());
     }},
    {"LineOfBlanksTabsAndCrEndsHeader", kMarker + "# Name: Upload\n \t\r\n# Creator: Someone\n",
     [](const ActionFilePtr& a) {
         EXPECT_EQ(a->actionName(), QStringLiteral("Upload"));
         EXPECT_TRUE(a->creator().isNull());
     }},
    {"HashAloneDoesNotEndHeader", kMarker + "# Name: Upload\n#\n# \n# Creator: Someone\n",
     [](const ActionFilePtr& a) { EXPECT_EQ(a->creator(), QStringLiteral("Someone")); }},
    {"FieldAboveMarkerIsIgnored", "# Name: Early\n" + kMarker + "# Description: D\n",
     [](const ActionFilePtr& a) { EXPECT_TRUE(a->actionName().isNull()); }},
    {"NameWithoutBlankAfterColonIsIgnored", kMarker + "# Name:\n",
     [](const ActionFilePtr& a) { EXPECT_TRUE(a->actionName().isNull()); }},
    {"NameWithBlankAfterColonIsPresentAndEmpty", kMarker + "# Name: \n",
     [](const ActionFilePtr& a) {
         // Null means the field was absent, empty means it was given without text. Validation
         // looks at null, so an empty Name is not a problem.
         EXPECT_FALSE(a->actionName().isNull());
         EXPECT_TRUE(a->actionName().isEmpty());
         EXPECT_FALSE(problems(*a).contains(QStringLiteral("Name field is missing")));
     }},
    {"TwoBlanksAfterHashGiveNoKey", kMarker + "#  Name: Upload\n",
     [](const ActionFilePtr& a) { EXPECT_TRUE(a->actionName().isNull()); }},
    {"KeysAreCaseSensitive", kMarker + "# name: Upload\n",
     [](const ActionFilePtr& a) { EXPECT_TRUE(a->actionName().isNull()); }},
    {"TextAfterSecondSeparatorIsDropped", kMarker + "# Description: Sends files: fast\n",
     [](const ActionFilePtr& a) { EXPECT_EQ(a->actionDescription(), QStringLiteral("Sends files")); }},
    {"ValueIsTrimmedOfBlanksAndTabsButKeepsOtherSpace", kMarker + "# Name: \t Up\u00a0load \t\n",
     [](const ActionFilePtr& a) { EXPECT_EQ(a->actionName(), QString::fromUtf8("Up\u00a0load")); }},
    {"SecondNameWins", kMarker + "# Name: First\n# Name: Second\n",
     [](const ActionFilePtr& a) { EXPECT_EQ(a->actionName(), QStringLiteral("Second")); }},
    {"SecondMarkerInsideHeaderChangesNothing", kMarker + "# Name: Upload\n" + kMarker + "# Creator: Someone\n",
     [](const ActionFilePtr& a) {
         EXPECT_EQ(a->actionName(), QStringLiteral("Upload"));
         EXPECT_EQ(a->creator(), QStringLiteral("Someone"));
     }},
    {"EventsAddUpAcrossLines", kMarker + "# Events: Clicked\n# Events: Dragged, \n",
     [](const ActionFilePtr& a) {
         // "Dragged, " splits at the comma and its blank tail is kept as an empty third entry.
         // QString() compares equal to any empty string, so this does not tell null from empty.
         EXPECT_EQ(a->events(), (QStringList{QStringLiteral("Clicked"), QStringLiteral("Dragged"), QString()}));
         EXPECT_TRUE(a->handlesClicked());
         EXPECT_TRUE(a->handlesDragged());
     }},
    {"EmptyEventsTakeNeitherClicksNorDrags", kMarker + "# Events: \n",
     [](const ActionFilePtr& a) {
         // An Events line with no words still counts as defined and switches off both kinds. With
         // no Events line at all an action responds to drags, as EveryProblemAtOnce shows.
         EXPECT_TRUE(a->eventsDefined());
         EXPECT_FALSE(a->handlesClicked());
         EXPECT_FALSE(a->handlesDragged());
     }},
    {"ClickOnlyActionNeedsNoHandles",
     kMarker + "# Name: N\n# Description: D\n# Events: Clicked\n# Creator: C\n# URL: U\n",
     [](const ActionFilePtr& a) { EXPECT_TRUE(ActionHeaderParser::validationProblems(*a).isEmpty()); }},
    {"LowerCaseHandlesAddsNoKind", kMarker + "# Name: N\n# Description: D\n# Handles: files\n# Creator: C\n# URL: U\n",
     [](const ActionFilePtr& a) {
         // The word match is case sensitive, so "files" yields nothing and the set holds just
         // QVNoDragType. Validation treats that like an absent Handles line.
         EXPECT_EQ(a->handles(), QSet<QString>{QVNoDragType});
         EXPECT_EQ(problems(*a), QStringLiteral("-Handles field is missing and action responds to drag events\n"));
     }},
    {"HandlesLaterLineReplacesEarlier", kMarker + "# Handles: Files, Text\n# Handles: NSStringPboardType\n",
     [](const ActionFilePtr& a) { EXPECT_EQ(a->handles(), QSet<QString>{QVTextDragType}); }},
    {"KeyModifiersAddUpAndIgnoreCase", kMarker + "# KeyModifiers: OPTION,  shift\n# KeyModifiers: bogus\n",
     [](const ActionFilePtr& a) {
         // Words are trimmed and compared without case, and the second line neither clears the
         // first line's modifiers nor adds one for its unknown word.
         EXPECT_TRUE(a->optionKeyModifierEnabled());
         EXPECT_TRUE(a->shiftKeyModifierEnabled());
         EXPECT_FALSE(a->commandKeyModifierEnabled());
         EXPECT_FALSE(a->controlKeyModifierEnabled());
     }},
    {"RunsSandboxedDefaultsToYes", kMarker + "# Name: N\n",
     [](const ActionFilePtr& a) {
         EXPECT_TRUE(a->runsSandboxed());
         EXPECT_FALSE(a->skipConfig());
         EXPECT_FALSE(a->skipValidation());
     }},
    {"ProblemTextInOrder", kMarker + "# Handles: Files\n# Creator: C\n# URL: U\n# OptionsNIB: GoogleAuth\n",
     [](const ActionFilePtr& a) {
         // Problems come in a fixed order, whatever the order of the header lines. Handles,
         // Creator and URL are present here, so their places are simply skipped.
         EXPECT_EQ(problems(*a), QStringLiteral("-Name field is missing\n-Description field is missing\n"
                                                "-GoogleAuth OptionsNIB requires an AuthScope metadata field\n"));
     }},
    {"EveryProblemAtOnce", kMarker + "# OptionsNIB: GoogleAuth\n",
     [](const ActionFilePtr& a) {
         EXPECT_EQ(problems(*a), QStringLiteral("-Name field is missing\n-Description field is missing\n"
                                                "-Handles field is missing and action responds to drag events\n"
                                                "-Creator field is missing\n-URL field is missing\n"
                                                "-GoogleAuth OptionsNIB requires an AuthScope metadata field\n"));
     }},
    {"CompleteHeaderHasNoProblems", kMarker + kComplete + "\n# Name: after the header\n",
     [](const ActionFilePtr& a) {
         // The blank line after kComplete closes the header, so the later Name line cannot
         // override "Upload" the way a second Name inside the header would.
         EXPECT_EQ(a->actionName(), QStringLiteral("Upload"));
         EXPECT_TRUE(ActionHeaderParser::validationProblems(*a).isEmpty());
     }},
    {"Utf8TextIsKept", kMarker + "# Name: Caf\xc3\xa9 \xf0\x9f\x93\x81\n",
     [](const ActionFilePtr& a) { EXPECT_EQ(a->actionName(), QString::fromUtf8("Caf\u00e9 \U0001F4C1")); }},
    {"InvalidByteGivesNoActionFile", kMarker + "# Name: Caf\xe9\n", [](const ActionFilePtr& a) { EXPECT_FALSE(a); }},
    {"InvalidByteAfterHeaderGivesNoActionFile", kMarker + kComplete + "\nputs '\xff'\n",
     [](const ActionFilePtr& a) { EXPECT_FALSE(a); }},
    {"TruncatedSequenceAtEndGivesNoActionFile", kMarker + "# Name: N\n\xe2\x82",
     [](const ActionFilePtr& a) { EXPECT_FALSE(a); }},
    {"OverlongEncodingGivesNoActionFile", kMarker + "# Name: \xc0\xaf\n",
     [](const ActionFilePtr& a) { EXPECT_FALSE(a); }},
    {"EncodedSurrogateGivesNoActionFile", kMarker + "# Name: \xed\xa0\x80\n",
     [](const ActionFilePtr& a) { EXPECT_FALSE(a); }},
    {"EmptyFileHasNoMetaData", "",
     [](const ActionFilePtr& a) {
         // No bytes at all is still valid text, so the result is a file without metadata and not
         // null.
         ASSERT_TRUE(a);
         EXPECT_TRUE(a->metaDataNotFound());
     }},
};

// The row name becomes the last part of the test name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(ActionHeader, HeaderCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(ActionHeader, YesNoIsNoOnlyForNoInAnyCase)
{
    const struct {
        const char16_t* value;
        bool expected;
    } cases[] = {{u"no", false},   {u"No", false}, {u"NO", false}, {u"nO", false},  {u"yes", true},
                 {u"false", true}, {u"0", true},   {u"", true},    {u"none", true}, {u"n o", true}};
    for (const auto& c : cases)
        EXPECT_EQ(ActionHeaderParser::processYesNoField(QStringView(c.value)), c.expected)
            << QString::fromUtf16(c.value).toStdString();

    // Through a header the value is trimmed first.
    const ActionFilePtr a =
        ActionHeaderParser::parseData(kMarker + "# SkipConfig: \tNo \r\n# RunsSandboxed: false\n", false);
    // Untrimmed, "\tNo \r" would not equal "no" and would therefore count as yes.
    EXPECT_FALSE(a->skipConfig());
    EXPECT_TRUE(a->runsSandboxed());
}

TEST(ActionHeader, HandlesWordsMapToDragKinds)
{
    using Kinds = QSet<QString>;
    EXPECT_EQ(ActionHeaderParser::processHandlesField(u"Files"), Kinds{QVFilesDragType});
    EXPECT_EQ(ActionHeaderParser::processHandlesField(u"NSFilenamesPboardType"), Kinds{QVFilesDragType});
    // Pieces are split at commas and trimmed, and the result is a set, so the repeated Files
    // counts once.
    EXPECT_EQ(ActionHeaderParser::processHandlesField(u" Text ,\tFiles,Files"),
              (Kinds{QVTextDragType, QVFilesDragType}));
    // Unknown or wrongly cased words are dropped silently, leaving an empty set here; QVNoDragType
    // appears only in the parsed file.
    EXPECT_EQ(ActionHeaderParser::processHandlesField(u"text, FILES, Images"), Kinds{});
}

class ParseFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest builds a new fixture for each test, so the sink has to be pointed at the new
        // object's list every time.
        Log::setSink([this](const QString& line) { logged << line; });
    }
    // Returns the full path for passing straight to parseFile. The QFile closes as it goes out of
    // scope, so the bytes are written out before the caller reads them.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = TestEnvironment::home() + QLatin1Char('/') + name;
        QFile f(path);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QStringList logged;
    ActionFileParser parser;
};

TEST_F(ParseFileTest, ReadsTheFileAndKeepsTheUserFlag)
{
    const ActionFilePtr a = parser.parseFile(write(QStringLiteral("a.quorvane"), kMarker + kComplete), true);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isUserScript());
    EXPECT_EQ(a->actionName(), QStringLiteral("Upload"));
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(ParseFileTest, UnreadableOrNotUtf8FilesLogOneLineAndGiveNothing)
{
    const QString missing = TestEnvironment::home() + QStringLiteral("/missing.quorvane");
    // The single byte E9 is é in Latin-1 but an unfinished sequence in UTF-8.
    const QString latin1 = write(QStringLiteral("latin1.quorvane"), kMarker + "# Name: Caf\xe9\n");
    // A stray huge file is refused before it is read whole (sparse: no disk is used).
    const QString huge = write(QStringLiteral("huge.quorvane"), kMarker + kComplete);
    // The file starts with a complete header, so its size, one byte over the limit, is the only
    // ground for refusing it.
    ASSERT_TRUE(QFile::resize(huge, ActionFileParser::MaxScriptBytes + 1));
    // Keep huge last: the check after the loop reads the log line left by the final pass.
    for (const QString& path : {missing, latin1, huge}) {
        logged.clear();
        EXPECT_FALSE(parser.parseFile(path, false));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Error reading file at ") + path))
            << logged.first().toStdString();
    }
    EXPECT_TRUE(logged.first().endsWith(QStringLiteral("The file is larger than 16 MB, too large for an action "
                                                       "script.")))
        << logged.first().toStdString();

    // One at the limit is still a script.
    ASSERT_TRUE(QFile::resize(huge, ActionFileParser::MaxScriptBytes));
    // Clears the refusal logged in the loop, so the empty log below speaks for this parse alone.
    logged.clear();
    const ActionFilePtr atLimit = parser.parseFile(huge, true);
    // The limit is inclusive. The padding consists of zero bytes, which are valid UTF-8 and follow
    // the header's last newline, so they disturb no field.
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->actionName(), QStringLiteral("Upload"));
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(ParseFileTest, ValidationShowsTheAlertOnlyWhenAsked)
{
    const ActionFilePtr a =
        ActionHeaderParser::parseData(kMarker + "# Name: N\n# Handles: Files\n# Creator: C\n# URL: U\n", false);
    // A sentinel that shows whether validateMetaData wrote to the string.
    QString text = QStringLiteral("untouched");
    EXPECT_FALSE(parser.validateMetaData(*a, false, &text));
    EXPECT_EQ(text, QStringLiteral("-Description field is missing\n"));
    EXPECT_TRUE(TestEnvironment::alerts().empty());

    EXPECT_FALSE(parser.validateMetaData(*a, true));
    // Stops the test here if nothing was recorded, since front() on an empty container is
    // undefined.
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    const auto& alert = TestEnvironment::alerts().front();
    EXPECT_EQ(alert.style, Alert::Style::Critical);
    EXPECT_EQ(alert.title, QStringLiteral("Invalid Action Meta Data"));
    EXPECT_EQ(alert.text,
              QStringLiteral("The action script you are trying to add contains invalid or missing meta "
                             "data. The following problems were found:\n\n-Description field is missing\n"));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});

    // QStringLiteral("") is empty but not null, so the description now counts as present and the
    // last problem goes away.
    a->setActionDescription(QStringLiteral(""));
    text = QStringLiteral("untouched");
    EXPECT_TRUE(parser.validateMetaData(*a, true, &text));
    // On success the output string is left alone, not cleared, so callers must go by the return
    // value.
    EXPECT_EQ(text, QStringLiteral("untouched"));
}

} // namespace
