/*
 * Feeds whole contents of the keyboard's text field to SoftKeyboardInput and checks which key and
 * string calls reach the core's test API. The field starts out holding a long filler, and what is
 * sent depends on how the new content differs from the last one. One session fixture serves the
 * whole run, while each test makes its own ffi and input. Calls are cleared after openKeyboard, so
 * the comparisons cover only the input that follows.
 */
#include "support/session_fixture.h"
#include "mobile/soft_keyboard_input.h"
#include "models/ffi_model.h"

#include <QTest>

// The on-screen keyboard's text field turned into key presses and typed text.
class SoftKeyboardInputTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;

    static QStringList sent()
    {
        // Keys come before text here whatever order they were sent in, so a row expecting both
        // must list its keys first.
        QStringList out;
        for (const QJsonObject &c : CoreTestApi::instance().callsOf(QStringLiteral("session_input_key")))
            out << QStringLiteral("key:") + c.value("args").toObject().value("name").toString();
        for (const QJsonObject &c : CoreTestApi::instance().callsOf(QStringLiteral("session_input_string")))
            out << QStringLiteral("text:") + c.value("args").toObject().value("value").toString();
        return out;
    }

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init() { CoreTestApi::instance().reset(); }

    void changesAfterTheFiller_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("refilled");
        const QString f = SoftKeyboardInput::initText();
        QTest::newRow("one character") << f + "a" << QStringList{"key:a"} << false;
        QTest::newRow("space") << f + " " << QStringList{"key:VK_SPACE"} << false;
        QTest::newRow("line break") << f + "\n" << QStringList{"key:VK_RETURN"} << false;
        QTest::newRow("one deleted") << f.left(1023) << QStringList{"key:VK_BACK"} << false;
        // The length drops by 124, from 1024 to 900, yet one backspace is expected, not one for
        // each character.
        QTest::newRow("many deleted") << f.left(900) << QStringList{"key:VK_BACK"} << false;
        // Also shorter than the filler, but the filler is gone, so this counts as typed text and
        // not as a deletion.
        QTest::newRow("whole filler replaced") << QStringLiteral("hello") << QStringList{"text:hello"} << false;
        QTest::newRow("input method pair") << f + "()" << QStringList{"text:()"} << true;
        QTest::newRow("two letters") << f + "ab" << QStringList{"text:ab"} << false;
        // The length stays 1024, so nothing is sent, though the new content is still remembered.
        QTest::newRow("same length") << f.left(1023) + "x" << QStringList{} << false;
    }
    void changesAfterTheFiller()
    {
        QFETCH(QString, after);
        QFETCH(QStringList, expected);
        QFETCH(bool, refilled);
        auto ffi = fx->makeFfi();
        SoftKeyboardInput input(ffi.get());
        int refills = 0;
        input.setFieldText = [&](const QString &) { ++refills; };
        input.openKeyboard();
        // Opening fills the field once, so a refill caused by the input brings the count to 2.
        QCOMPARE(refills, 1);
        CoreTestApi::instance().clearCalls();
        input.handleSoftKeyboardInput(after);
        QCOMPARE(sent(), expected);
        QCOMPARE(refills, refilled ? 2 : 1);
        QCOMPARE(input.lastContent(), refilled ? SoftKeyboardInput::initText() : after);
    }

    void withoutKeyboardPermissionOnlyTypedTextGoesOut()
    {
        auto ffi = fx->makeFfi();
        ffi->ffiModel()->setPermissions({{QStringLiteral("keyboard"), false}});
        SoftKeyboardInput input(ffi.get());
        input.openKeyboard();
        CoreTestApi::instance().clearCalls();
        // With the permission this would be a key press, and the shorter content after it a
        // backspace; neither goes out.
        input.handleSoftKeyboardInput(SoftKeyboardInput::initText() + "a");
        input.handleSoftKeyboardInput(SoftKeyboardInput::initText());
        input.handleSoftKeyboardInput(QStringLiteral("xyz"));
        QCOMPARE(sent(), QStringList{"text:xyz"});
    }

    void openKeyboardShowsTheFieldAgainAndFocusesIt()
    {
        auto ffi = fx->makeFfi();
        SoftKeyboardInput input(ffi.get());
        QList<bool> shown;
        bool focused = false;
        input.setFieldShown = [&](bool s) { shown << s; };
        input.focusField = [&] { focused = true; };
        input.openKeyboard();
        // Only the hiding happens inside the call; showing and focusing come later, while the
        // waits below run the event loop.
        QCOMPARE(shown, QList<bool>{false});
        QTRY_COMPARE(shown, (QList<bool>{false, true}));
        QTRY_VERIFY(focused);
    }
};

TESSAVON_TEST_MAIN(SoftKeyboardInputTest)
#include "soft_keyboard_input_test.moc"
