/*
 * Pins down how a password is judged: the four rules, the mapping from a score to bars and a
 * label, the estimator's range, and the widget that shows the result. The rules, the level mapping
 * and the estimator are called as plain functions. The last test joins the parts by changing an
 * observable string and reading the indicator's bars and label.
 */
#include "support/test_support.h"

#include "foundation/observable.h"
#include "widgets/dialogs/custom_password.h"

#include <QApplication>
#include <QLabel>

class CustomPasswordTest : public QObject {
    Q_OBJECT
private slots:
    void rules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passes"); // digit, uppercase, lowercase, length>=8 as 1/0
        QTest::newRow("empty satisfies nothing") << ""
                                                 << "0000";
        QTest::newRow("all four") << "Abcdefg1"
                                  << "1111";
        QTest::newRow("eight lower-case letters") << "abcdefgh"
                                                  << "0011";
        // Six letters and a digit are seven units: digit and lowercase pass, uppercase and length
        // fail, hence 1010.
        QTest::newRow("six lower-case and a digit") << "abcdef1"
                                                    << "1010";
        QTest::newRow("no case: digits and punctuation") << "12345678!?"
                                                         << "1001";
        // These eight characters have no case, so they count towards the length but satisfy
        // neither letter rule.
        QTest::newRow("caseless script") << QString::fromUtf8("密码密码密码密码") << "0001";
        // The only capital is Ä, so an uppercase rule limited to A to Z would fail here. The text
        // is exactly eight units long.
        QTest::newRow("non-ASCII upper and lower") << QString::fromUtf8("Ärger9öö") << "1111";
        QTest::newRow("seven units fail the length") << "Abcdef1"
                                                     << "1110";
        // A character outside the basic plane counts as two UTF-16 units.
        QTest::newRow("surrogate pairs count twice") << QString::fromUtf8("😀😀😀😀") << "0001";
    }
    void rules()
    {
        QFETCH(QString, text);
        QFETCH(QString, passes);
        const auto rules = permanentPasswordRules();
        QCOMPARE(rules.size(), 4);
        QString got;
        // One character per rule in list order, so a reordered rule list fails here as well as in
        // ruleNames().
        for (const auto &rule : rules)
            got += rule->validate(text) ? '1' : '0';
        QCOMPARE(got, passes);
    }

    void ruleNames()
    {
        QStringList names;
        for (const auto &rule : permanentPasswordRules())
            names << rule->name();
        QCOMPARE(names, (QStringList{"digit", "uppercase", "lowercase", "length>=8"}));
        // The name is built from the minimum, so a different length gives a different name.
        QCOMPARE(MinCharactersValidationRule(12).name(), QStringLiteral("length>=12"));
    }

    void strengthLevels_data()
    {
        using Bar = PasswordStrengthLevel::Bar;
        QTest::addColumn<bool>("empty");
        QTest::addColumn<double>("score");
        QTest::addColumn<QList<int>>("bars");
        QTest::addColumn<QString>("label");
        auto b = [](Bar a, Bar c, Bar d) { return QList<int>{int(a), int(c), int(d)}; };
        // The empty flag decides before the score: 0.0 gives grey bars and no label here, but
        // "Weak" in the next row.
        QTest::newRow("empty") << true << 0.0 << b(Bar::grey, Bar::grey, Bar::grey) << "";
        QTest::newRow("weak at 0") << false << 0.0 << b(Bar::yellow, Bar::grey, Bar::grey) << "Weak";
        QTest::newRow("weak below 0.33") << false << 0.32 << b(Bar::yellow, Bar::grey, Bar::grey) << "Weak";
        // Each boundary belongs to the upper level: 0.32 is weak and 0.33 medium, 0.66 is medium
        // and 0.67 strong.
        QTest::newRow("medium at 0.33") << false << 0.33 << b(Bar::blue, Bar::blue, Bar::grey) << "Medium";
        QTest::newRow("medium below 0.67") << false << 0.66 << b(Bar::blue, Bar::blue, Bar::grey) << "Medium";
        QTest::newRow("strong at 0.67") << false << 0.67 << b(Bar::green, Bar::green, Bar::green) << "Strong";
        QTest::newRow("strong at 1") << false << 1.0 << b(Bar::green, Bar::green, Bar::green) << "Strong";
    }
    void strengthLevels()
    {
        QFETCH(bool, empty);
        QFETCH(double, score);
        QFETCH(QList<int>, bars);
        QFETCH(QString, label);
        const PasswordStrengthLevel level = passwordStrengthLevel(empty, score);
        QCOMPARE((QList<int>{int(level.bars[0]), int(level.bars[1]), int(level.bars[2])}), bars);
        QCOMPARE(level.label, label);
    }

    void estimatorIsBoundedAndOrdersPasswords()
    {
        QCOMPARE(passwordStrength(QString()), 0.0);
        // Only the level is fixed, not the exact score: the limits are the 0.33 and 0.67 of the
        // level table, so the estimator may be tuned within them.
        const double weak = passwordStrength("password");
        const double strong = passwordStrength("kT9#vQ2!mZ7$wL4@pX");
        QVERIFY(weak >= 0 && weak < 0.33);
        QVERIFY(strong <= 1.0 && strong >= 0.67);
    }

    void indicatorFollowsThePassword()
    {
        // Declared before the meter, which is given its address, so that it is destroyed after it.
        ObservableString password;
        PasswordStrengthIndicator meter(&password);
        meter.resize(300, 20);
        meter.show();
        auto *label = meter.findChild<QLabel *>("strengthLabel");
        // An empty password: three grey bars and no label.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(meter.findChild<QWidget *>(QStringLiteral("strengthBar%1").arg(i))->property("barColor").value<QColor>(),
                     passwordStrengthBarColor(PasswordStrengthLevel::Bar::grey));
        QVERIFY(!label->isVisible());
        password.setValue("kT9#vQ2!mZ7$wL4@pX");
        // Read straight after setValue() with no event loop in between: the meter has to update
        // within the call.
        QCOMPARE(label->text(), QStringLiteral("Strong"));
        QVERIFY(label->isVisible());
        password.setValue("abc");
        QCOMPARE(label->text(), QStringLiteral("Weak"));
        // A weak password colours the first bar yellow, where the empty one left it grey.
        QCOMPARE(meter.findChild<QWidget *>("strengthBar0")->property("barColor").value<QColor>(),
                 passwordStrengthBarColor(PasswordStrengthLevel::Bar::yellow));
    }
};

TESSAVON_TEST_MAIN(CustomPasswordTest)
#include "custom_password_test.moc"
