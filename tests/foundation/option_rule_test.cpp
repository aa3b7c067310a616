/*
 * Pins down how an option's key and text become a boolean and how a boolean becomes the text to
 * store. The key's group decides what an empty text means, and writing depends on the
 * custom-client flag as well. The two directions are tied together: whatever bool2option writes
 * for a row must come back through option2bool as the same boolean. The default texts are checked
 * with the same flag. No window or core is needed, since the rule works on its arguments alone.
 */
#include "foundation/option_rule.h"
#include "support/test_support.h"

#include <QApplication>

// The boolean rule as a table: every group, the texts "", "Y", "N", lower case and others,
// in an ordinary build and in a custom client.
class OptionRuleTest : public QObject {
    Q_OBJECT
private slots:
    void readsByGroup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        // The bare prefix counts as a member of the group. Here exactly "N" turns the option off,
        // so "n" and "no" leave it on.
        const QStringList enableKeys{"enable-file-copy-paste", "enable-"};
        for (const QString &key : enableKeys) {
            QTest::addRow("%s empty", qPrintable(key)) << key << "" << true;
            QTest::addRow("%s Y", qPrintable(key)) << key << "Y" << true;
            QTest::addRow("%s N", qPrintable(key)) << key << "N" << false;
            QTest::addRow("%s n", qPrintable(key)) << key << "n" << true;
            QTest::addRow("%s y", qPrintable(key)) << key << "y" << true;
            QTest::addRow("%s other", qPrintable(key)) << key << "no" << true;
        }
        // Three of these keys belong to the group by their whole name and one by its allow-
        // prefix. They are the strict side of the rule: exactly "Y" turns them on, so "y" and
        // "yes" stay off.
        const QStringList allowKeys{"allow-remote-config-modification", "stop-service", "direct-server", "force-always-relay"};
        for (const QString &key : allowKeys) {
            QTest::addRow("%s empty", qPrintable(key)) << key << "" << false;
            QTest::addRow("%s Y", qPrintable(key)) << key << "Y" << true;
            QTest::addRow("%s N", qPrintable(key)) << key << "N" << false;
            QTest::addRow("%s y", qPrintable(key)) << key << "y" << false;
            QTest::addRow("%s other", qPrintable(key)) << key << "yes" << false;
        }
        // Without the hyphen right behind the word the key is an ordinary one.
        const QStringList otherKeys{"theme", "allowed", "enabled-thing", "Allow-x", "stop-service-now", "direct-server2"};
        for (const QString &key : otherKeys) {
            QTest::addRow("%s empty", qPrintable(key)) << key << "" << true;
            QTest::addRow("%s Y", qPrintable(key)) << key << "Y" << true;
            QTest::addRow("%s N", qPrintable(key)) << key << "N" << false;
            QTest::addRow("%s n", qPrintable(key)) << key << "n" << true;
        }
    }
    void readsByGroup()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, on);
        QCOMPARE(option2bool(key, value), on);
    }

    void writesByGroup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("customClient");
        QTest::addColumn<QString>("whenOn");
        QTest::addColumn<QString>("whenOff");
        // An enable- key switched on in an ordinary build is written as "", the text that already
        // reads as on. Off has to be "N", because "" would read back as on.
        QTest::newRow("enable, ordinary") << "enable-audio" << false << ""
                                          << "N";
        QTest::newRow("enable, custom") << "enable-audio" << true << "Y"
                                        << "N";
        QTest::newRow("allow, ordinary") << "allow-hide-cm" << false << "Y"
                                         << "";
        // The custom client spells out the off state, where the ordinary build writes "" and
        // leaves it to the default.
        QTest::newRow("allow, custom") << "allow-hide-cm" << true << "Y"
                                       << "N";
        QTest::newRow("stop-service, ordinary") << "stop-service" << false << "Y"
                                                << "";
        QTest::newRow("force-always-relay, custom") << "force-always-relay" << true << "Y"
                                                    << "N";
        // Keys outside both groups get "Y" or "N" in either build, although "" would read as on
        // for them too. This is where they part from enable- keys.
        QTest::newRow("other, ordinary") << "sync-ab-with-recent-sessions" << false << "Y"
                                         << "N";
        QTest::newRow("other, custom") << "sync-ab-with-recent-sessions" << true << "Y"
                                       << "N";
    }
    void writesByGroup()
    {
        QFETCH(QString, key);
        QFETCH(bool, customClient);
        QFETCH(QString, whenOn);
        QFETCH(QString, whenOff);
        QCOMPARE(optionrule::bool2option(key, true, customClient), whenOn);
        QCOMPARE(optionrule::bool2option(key, false, customClient), whenOff);
        // What was written reads back as the same boolean.
        QCOMPARE(option2bool(key, optionrule::bool2option(key, true, customClient)), true);
        // For allow-hide-cm in an ordinary build, off is written as "", and "" reads as off for
        // that group. The same "" would fail here for an enable- key.
        QCOMPARE(option2bool(key, optionrule::bool2option(key, false, customClient)), false);
    }

    void defaultChoiceTexts_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("custom");
        // The number is the getter's place in the array of defaultChoiceTexts(), so rows and array
        // have to be changed together.
        QTest::newRow("yes") << 0 << "Y";
        QTest::newRow("no") << 1 << "N";
        QTest::newRow("lang") << 2 << "default";
        QTest::newRow("theme") << 3 << "system";
        QTest::newRow("whitelist") << 4 << ",";
        QTest::newRow("approve mode") << 5 << "password-click";
        QTest::newRow("access mode") << 6 << "custom";
    }
    void defaultChoiceTexts()
    {
        QFETCH(int, which);
        QFETCH(QString, custom);
        using Getter = QString (*)(bool);
        const Getter getters[] = {optionrule::defaultOptionYes,       optionrule::defaultOptionNo,        optionrule::defaultOptionLang,
                                  optionrule::defaultOptionTheme,     optionrule::defaultOptionWhitelist, optionrule::defaultOptionApproveMode,
                                  optionrule::defaultOptionAccessMode};
        QCOMPARE(getters[which](true), custom);
        // In an ordinary build each of these getters gives an empty text, whatever the custom
        // client's default is.
        QCOMPARE(getters[which](false), QString());
    }
};

TESSAVON_TEST_MAIN(OptionRuleTest)
#include "option_rule_test.moc"
