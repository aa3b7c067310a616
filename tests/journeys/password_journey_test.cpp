#include "support/journey_app.h"

#include <QJsonObject>

using journey::App;

// A peer that asks for its password: a wrong one is refused with a chance to retry, the
// right one brings the picture up; neither reaches the log.
class PasswordJourneyTest : public QObject {
    Q_OBJECT
private:
    static void typePasswordAndConfirm(RemotePage *page, const QString &password)
    {
        QTRY_VERIFY(journey::visibleChild(page, QStringLiteral("loginDialog")));
        auto *field = journey::visibleChildOf<QLineEdit>(page, QStringLiteral("password"));
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, password);
        auto *ok = journey::visibleChildOf<QAbstractButton>(journey::visibleChild(page, QStringLiteral("loginDialog")), QStringLiteral("okButton"));
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
    }

    static QStringList loginPasswords()
    {
        QStringList passwords;
        for (const QJsonObject &call : CoreTestApi::instance().callsOf(QStringLiteral("session_login")))
            passwords << call.value(QStringLiteral("args")).toObject().value(QStringLiteral("password")).toString();
        return passwords;
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }

    void wrongPasswordThenRight()
    {
        LogCapture log;
        App app;
        QTRY_VERIFY(app.mainReady());
        const QString peer = QStringLiteral("123456789");
        app.connectTo(peer);
        QTRY_VERIFY(app.page(1, peer));
        RemotePage *page = app.page(1, peer);

        typePasswordAndConfirm(page, QStringLiteral("not-it"));
        QTRY_VERIFY(journey::visibleChild(page, QStringLiteral("wrongPasswordDialog")));
        QVERIFY(!journey::visibleChild(page, QStringLiteral("loginDialog")));
        QVERIFY(!app.showsPicture(1, peer));
        QCOMPARE(loginPasswords(), QStringList{QStringLiteral("not-it")});

        auto *retry = journey::visibleChildOf<QAbstractButton>(page, QStringLiteral("retryButton"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        typePasswordAndConfirm(page, QStringLiteral("right-one"));
        QTRY_VERIFY(app.showsPicture(1, peer));
        QVERIFY(!journey::visibleChild(page, QStringLiteral("wrongPasswordDialog")));
        QCOMPARE(loginPasswords(), (QStringList{QStringLiteral("not-it"), QStringLiteral("right-one")}));

        QVERIFY(!log.contains(QStringLiteral("not-it")));
        QVERIFY(!log.contains(QStringLiteral("right-one")));
    }

    // An unknown ID: the error box stays alone, with no "Connecting..." over it for good.
    void unknownIdShowsTheErrorWithoutALoadingDialog_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("unknown number") << "999999999";
        QTest::newRow("letters") << "abcdefgh";
    }
    void unknownIdShowsTheErrorWithoutALoadingDialog()
    {
        QFETCH(QString, id);
        App app;
        QTRY_VERIFY(app.mainReady());
        app.connectTo(id);
        QTRY_VERIFY(app.page(1, id));
        RemotePage *page = app.page(1, id);
        QTRY_VERIFY(journey::visibleChild(page, QStringLiteral("msgBox")));
        // The page's own start (its loading dialog comes on the turn after it was made) has
        // run by the time the box shows; nothing covers the box.
        QVERIFY(!journey::visibleChild(page, QStringLiteral("loadingContent")));
        QVERIFY(journey::visibleChild(page, QStringLiteral("msgBox")));
    }
};

TESSAVON_JOURNEY_MAIN(PasswordJourneyTest)
#include "password_journey_test.moc"
