// What a failed QCOMPARE prints for the program's own values: enough to see what differed, and
// never a session's password.
#include "support/printable.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QColor>
#include <QMetaType>
#include <QRect>
#include <chrono>
#include <memory>
#include <optional>

namespace {

// Checks the text that the toString overloads give for sample values, by calling them directly
// instead of making a comparison fail. Every call goes through this helper, which copies the text
// into a QString and then frees it with delete[], since the overloads hand over memory they
// allocated; a pointer passed in must not be used again. Some tests bring QTest::toString into
// scope first, so that the program's overloads are found by the argument's type, as in QCOMPARE
// itself.
QString printed(char *text)
{
    const QString out = QString::fromUtf8(text);
    delete[] text;
    return out;
}

} // namespace

class PrintableTest : public QObject {
    Q_OBJECT
private slots:
    void statesAndPhasesByName()
    {
        QCOMPARE(printed(toString(JobState::paused)), QStringLiteral("JobState::paused"));
        // No state has the number 9, so this goes past the whole switch to the line that prints
        // the number.
        QCOMPARE(printed(toString(JobState(9))), QStringLiteral("JobState(9)"));
        QCOMPARE(printed(toString(RemotePage::waitingForImage)), QStringLiteral("waitingForImage"));
    }

    // Enumerations that are no Q_ENUM: QtTest would print their number.
    void enumerationsByName()
    {
        QCOMPARE(printed(toString(SingleInstance::HandOff::noAnswer)), QStringLiteral("HandOff::noAnswer"));
        QCOMPARE(printed(toString(SingleInstance::HandOff::failed)), QStringLiteral("HandOff::failed"));
        // No listed value matches, so printableEnum gives the number, with the part before the
        // last colon of the type cut off.
        QCOMPARE(printed(toString(SingleInstance::HandOff(9))), QStringLiteral("HandOff(9)"));
        QCOMPARE(printed(toString(VoiceCallStatus::incoming)), QStringLiteral("VoiceCallStatus::incoming"));
        QCOMPARE(printed(toString(GestureState::none)), QStringLiteral("GestureState::none"));
    }

    // Values of the program and of Qt that QtTest has no printing for.
    void structsAndTypesFieldByField()
    {
        using QTest::toString;
        // Two layers of escaping meet here: QTest::toString writes \" for the inner quotes, and
        // the C++ literal has to escape both of those characters again.
        QCOMPARE(printed(toString(IDEditValue{QStringLiteral("12 3"), 1, 2, -1, -1})),
                 QStringLiteral("\"\\\"12 3\\\" selection 1..2 composing -1..-1\""));
        const QString theme = printed(toString(TabbarTheme::dark()));
        // The first name is checked here and the last one below, each up to the # sign: this shows
        // the list whole from end to end without tying the test to the theme's colours.
        QVERIFY2(theme.startsWith(QStringLiteral("tabIconSelectedColor #")), qPrintable(theme));
        QVERIFY2(theme.contains(QStringLiteral(", selectedTabBackgroundColor #")), qPrintable(theme));
        QVERIFY2(printed(toString(ColorThemeExtension::light())).contains(QStringLiteral("toastText #")), "no toastText");
        QCOMPARE(printed(toString(QMetaType::fromType<QByteArray>())), QStringLiteral("QByteArray"));
        QCOMPARE(printed(toString(MessageKey{QStringLiteral("p"), -1})), QStringLiteral("\"MessageKey(\\\"p\\\", out)\""));
        QCOMPARE(printed(toString(MessageKey{QStringLiteral("p"), 3})), QStringLiteral("\"MessageKey(\\\"p\\\", 3)\""));
        QCOMPARE(printed(toString(Resolution{1920, 1080})), QStringLiteral("\"Resolution(1920,1080)\""));
        // No outer quotes here, as this overload copies its text with qstrdup instead of passing a
        // string to QTest::toString. The opaque fill shows alpha ff, the transparent border 00.
        QCOMPARE(printed(toString(ButtonLook{QColor(0x11, 0x22, 0x33), QColor(Qt::transparent)})),
                 QStringLiteral("fill #ff112233, border #00000000"));
        // The api server is left empty and still has its place in the text, as a pair of quotes
        // with nothing between.
        QCOMPARE(printed(toString(
                     ServerConfig(QStringLiteral("id.example.com"), QStringLiteral("relay.example.com:21117"), QString(), QStringLiteral("k=")))),
                 QStringLiteral("\"id server \\\"id.example.com\\\", relay \\\"relay.example.com:21117\\\", api \\\"\\\", key \\\"k=\\\"\""));
        const auto moment = std::chrono::steady_clock::time_point(std::chrono::milliseconds(1500));
        // The optional's value type belongs to std, where lookup by type does not reach the
        // program's template; the specialisation in namespace QTest serves this call. 1500 ms
        // print with three decimals.
        QCOMPARE(printed(toString(std::optional(moment))), QStringLiteral("std::optional(steady_clock 1500.000 ms)"));
    }

    void aPeerByItsIdAndName()
    {
        auto peer = std::make_shared<Peer>();
        peer->id = QStringLiteral("123456789");
        peer->alias = QStringLiteral("Office");
        // Only the beginning is compared, because the address that follows differs from run to
        // run.
        QVERIFY(printed(toString(peer)).startsWith(QStringLiteral("\"peer 123456789 \\\"Office\\\" at ")));
        QCOMPARE(printed(toString(PeerPtr())), QStringLiteral("no peer"));
    }

    // As QCOMPARE asks for them: unqualified, QtTest's own printing in view.
    void optionalsWithTheirValue()
    {
        using QTest::toString;
        QCOMPARE(printed(toString(std::optional<int>(-1))), QStringLiteral("std::optional(-1)"));
        QCOMPARE(printed(toString(std::optional<int>())), QStringLiteral("std::nullopt"));
        QCOMPARE(printed(toString(std::optional<bool>(true))), QStringLiteral("std::optional(true)"));
        // The quotes belong to the inner value, printed by QtTest; the optional's own wrapping
        // adds none.
        QCOMPARE(printed(toString(std::optional<QString>(QStringLiteral("ab_not_read_tip")))), QStringLiteral("std::optional(\"ab_not_read_tip\")"));
        // QRect counts its last pixel as inside, so the bottom right corner is 1 + 3 - 1 = 3 and 2
        // + 4 - 1 = 5.
        QCOMPARE(printed(toString(std::optional<QRect>(QRect(1, 2, 3, 4)))), QStringLiteral("std::optional(QRect(1,2 3x4) (bottomright 3,5))"));
        // The template finds the JobState overload by the type of the value, so an optional of a
        // program type needs no printing of its own.
        QCOMPARE(printed(toString(std::optional<JobState>(JobState::done))), QStringLiteral("std::optional(JobState::done)"));
    }

    // Test data or not, a password has no place in a test's log.
    void aRequestWithoutItsPassword()
    {
        SessionRequest request;
        request.id = QStringLiteral("123456789");
        request.password = QStringLiteral("s3cret-pw");
        const QString text = printed(toString(request));
        // The id must still be there: without this check, an empty text would pass the one for the
        // password.
        QVERIFY2(text.contains(QStringLiteral("123456789")), qPrintable(text));
        // Only the first six characters are searched for, so a password cut short in the text
        // would be noticed as well.
        QVERIFY2(!text.contains(QStringLiteral("s3cret")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("a password of 9 characters")), qPrintable(text));
    }
};

TESSAVON_TEST_MAIN(PrintableTest)
#include "printable_test.moc"
