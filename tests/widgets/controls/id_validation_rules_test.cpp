/*
 * Runs three ID rules, one on length and two on patterns, over a table of sample strings and
 * compares each verdict with the one the row expects. The rules are judged separately, so a string
 * can fail one and pass the others. A second test checks the names the rules report.
 */
#include "support/test_support.h"

#include "widgets/controls/id_validation_rules.h"

#include <QApplication>

class IdValidationRulesTest : public QObject {
    Q_OBJECT
private slots:
    void changeIdRules_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("length");
        QTest::addColumn<bool>("startsWithLetter");
        QTest::addColumn<bool>("allowed");
        // The allowed-characters pattern ends in * and would match an empty string, so this row
        // holds the rule to refusing empty input on its own account.
        QTest::newRow("empty fails all") << "" << false << false << false;
        QTest::newRow("exactly 16") << "abcdefghij123456" << true << true << true;
        // Both bounds are inclusive: 16 and 6 characters pass, 17 and 5 fail.
        QTest::newRow("17 is too long") << "abcdefghij1234567" << false << true << true;
        QTest::newRow("exactly 6") << "a_b-c1" << true << true << true;
        QTest::newRow("5 is too short") << "abcde" << false << true << true;
        QTest::newRow("starts with a digit") << "1abcdef" << true << false << true;
        QTest::newRow("a dot") << "abc.def" << true << true << false;
        QTest::newRow("a blank") << "abc def" << true << true << false;
        // Six characters with a letter in front, so two rules pass; \w has to take ASCII letters
        // alone for the third to refuse the é.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("abcdéf") << true << true << false;
    }
    void changeIdRules()
    {
        QFETCH(QString, id);
        QFETCH(bool, length);
        QFETCH(bool, startsWithLetter);
        QFETCH(bool, allowed);
        IdRules::LengthRangeValidationRule lengthRule(6, 16);
        IdRules::RegexValidationRule letterRule("starts with a letter", "^[a-zA-Z]");
        IdRules::RegexValidationRule allowedRule("allowed characters", "^[\\w-]*$");
        QCOMPARE(lengthRule.validate(id), length);
        QCOMPARE(letterRule.validate(id), startsWithLetter);
        QCOMPARE(allowedRule.validate(id), allowed);
    }

    void names()
    {
        // The length rule makes its name from its bounds, while a pattern rule returns the name it
        // was given.
        QCOMPARE(IdRules::LengthRangeValidationRule(6, 16).name(), QStringLiteral("length 6 to 16"));
        QCOMPARE(IdRules::RegexValidationRule("allowed characters", "x").name(), QStringLiteral("allowed characters"));
    }
};

TESSAVON_TEST_MAIN(IdValidationRulesTest)
#include "id_validation_rules_test.moc"
