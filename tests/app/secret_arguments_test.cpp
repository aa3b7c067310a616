// The start program wipes the secrets from its arguments with the C library alone, before the
// interface library is loaded; what it wipes must be what the log's redaction and the link
// reader count as secret.
#include "support/test_support.h"

#include "app/secret_arguments.h"
#include "foundation/log_redaction.h"

#include <string>
#include <vector>

// Two table-driven tests: one runs the wipe over a whole argument list and compares the resulting
// texts, the other puts single query names to both the wipe's and the log's idea of a secret and
// requires the same answer.
class SecretArgumentsTest : public QObject {
    Q_OBJECT
private slots:
    // A wiped value keeps its length, one star for each byte: "right-one" becomes nine stars. In
    // the rows with a separate --password, whatever follows it is starred except --connect,
    // --relay and empty text, so harmless values such as the connection id may be lost too.
    void secretsAreWipedInPlace_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        const QString connect = QStringLiteral("--connect");
        QTest::newRow("connection arguments") << QStringList{connect, "123456789", "--password", "right-one"}
                                              << QStringList{connect, "123456789", "--password", "*********"};
        // The toolkit takes its options out of the list the program reads: what follows them
        // moves up, and the password below is "right-one" (it stayed readable).
        QTest::newRow("password first, then more options")
            << QStringList{"--password", "pw", "--connect", "1", "--relay"} << QStringList{"--password", "**", "--connect", "*", "--relay"};
        // Both candidates are wiped, eight stars for "-reverse" and nine for the password, because
        // either could be the value depending on whether the toolkit has removed its option.
        QTest::newRow("a toolkit option between --password and its value")
            << QStringList{connect, "1", "--password", "-reverse", "right-one"} << QStringList{connect, "1", "--password", "********", "*********"};
        QTest::newRow("a toolkit option with a value between") << QStringList{connect, "1", "--password", "-style", "fusion", "right-one", "--relay"}
                                                               << QStringList{connect, "1", "--password", "******", "******", "*********", "--relay"};
        // The first --password is taken as the value of --connect and stays; the second is starred
        // along with the text after it.
        QTest::newRow("--password as the value of --connect")
            << QStringList{connect, "--password", "--password", "right-one"} << QStringList{connect, "--password", "**********", "*********"};
        // There is no byte to overwrite, and the argument must remain in the list as empty text.
        QTest::newRow("empty password") << QStringList{connect, "1", "--password", ""} << QStringList{connect, "1", "--password", ""};
        // The entry after this one is the null pointer that ends the list, so the search for a
        // value has to stop there.
        QTest::newRow("a lone --password at the end") << QStringList{connect, "1", "--password"} << QStringList{connect, "1", "--password"};
        // Fault: it stayed readable (and reached the log).
        QTest::newRow("--password=value") << QStringList{connect, "1", "--password=right-one", "--password="}
                                          << QStringList{connect, "1", "--password=*********", "--password="};
        // Once a --password has been seen, a second one may be the password itself, so its ten
        // characters are starred.
        QTest::newRow("--password as a value") << QStringList{"--password", "--password", "x"} << QStringList{"--password", "**********", "*"};
        QTest::newRow("link") << QStringList{"tessavon://connect/123456789?password=right-one"}
                              << QStringList{"tessavon://connect/123456789?password=*********"};
        // Names match in any case, and the value runs up to '&', so "pw;token=tk" becomes eleven
        // stars. What follows '#' is no longer part of the query and stays readable, as does the
        // ordinary item key.
        QTest::newRow("link, several items and a fragment")
            << QStringList{"tessavon://connect/1?relay&key=abc&PassWord=pw;token=tk&x=1#password=frag"}
            << QStringList{"tessavon://connect/1?relay&key=abc&PassWord=***********&x=1#password=frag"};
        // The link reader ends an item at '&' only: the password is "de;mo" (its end stayed
        // readable); a secret after a ';' is wiped as well.
        QTest::newRow("link, password with a semicolon")
            << QStringList{"tessavon://connection/new/1?password=de;mo=x&relay"} << QStringList{"tessavon://connection/new/1?password=*******&relay"};
        // Since relay is not secret, the ';' after it opens a new name, and token loses its
        // two-character value while key keeps its own.
        QTest::newRow("link, secret after a semicolon") << QStringList{"x?relay;token=tk&key=k"} << QStringList{"x?relay;token=**&key=k"};
        // Names are compared after decoding and case folding: %77 is w, the Kelvin sign folds to k
        // and the long s to s. Only values are overwritten, so the names keep their escaped
        // spelling, and the folded "key" is still not a secret.
        QTest::newRow("link, escaped and folded names")
            << QStringList{"tessavon://connect/1?pass%77ord=a&pass%57ORD=b&my+token=c&%E2%84%AAey=d&to%E2%84%AAen=e&pa%C5%BF%C5%BFword=f"}
            << QStringList{"tessavon://connect/1?pass%77ord=*&pass%57ORD=*&my+token=*&%E2%84%AAey=d&to%E2%84%AAen=*&pa%C5%BF%C5%BFword=*"};
        // The first '=' ends the name; later ones belong to the value, so "a=b" gives three stars.
        QTest::newRow("link, value with an equals sign") << QStringList{"x?password=a=b&y=2"} << QStringList{"x?password=***&y=2"};
        // Without a '?' nothing is read as a query, whatever words the text contains.
        QTest::newRow("no query") << QStringList{"tessavon://connect/password=1", "password"}
                                  << QStringList{"tessavon://connect/password=1", "password"};
        QTest::newRow("name without a value") << QStringList{"x?password&token="} << QStringList{"x?password&token="};
    }
    void secretsAreWipedInPlace()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        std::vector<std::string> storage{"tessavon-desktop"};
        for (const QString &arg : args)
            storage.push_back(arg.toStdString());
        // Pointers are collected only after the last push_back: a growing vector may move its
        // strings, and a short string's characters can move with it, leaving the pointers
        // dangling.
        std::vector<char *> argv;
        for (std::string &text : storage)
            argv.push_back(text.data());
        // Mirrors the list main receives, which ends in a null pointer that is not part of the
        // count passed below.
        argv.push_back(nullptr);
        scrubSecretArguments(int(storage.size()), argv.data());
        QStringList seen;
        for (size_t i = 1; i < storage.size(); ++i) {
            QCOMPARE(argv[i], storage[i].data()); // in place
            // Reads up to the first zero byte, so a wipe that wrote zeros in place of stars would
            // show up as a shorter text.
            seen << QString::fromStdString(std::string(argv[i]));
        }
        QCOMPARE(seen, expected);
    }

    // The C library reading of a query name agrees with the interface's (decoded, compared
    // without case as the toolkit folds it), which decides what the log hides.
    void aQueryNameIsSecretAsTheLogRedactionReadsIt_data()
    {
        // Besides plain names the rows hold escapes that are cut short or not hexadecimal,
        // incomplete UTF-8 sequences, escaped zero bytes and near misses such as "passwor". One
        // literal is split in two because the e after \xAA would otherwise be read as another hex
        // digit.
        QTest::addColumn<QByteArray>("name");
        for (const char *name : {"password",
                                 "PASSWORD",
                                 "Password",
                                 "pass%77ord",
                                 "pass%57ORD",
                                 "%70assword",
                                 "pass+word",
                                 "my+password+2",
                                 "xpasswordx",
                                 "token",
                                 "access_token",
                                 "TOKEN",
                                 "to%E2%84%AAen",
                                 "to\xE2\x84\xAA"
                                 "en",
                                 "pa\xC5\xBF\xC5\xBFword",
                                 "pa%C5%BF%C5%BFword",
                                 "pa%C5%BFsword",
                                 "pas%C5word",
                                 "pas%C5%BF",
                                 "%E2%84%AA",
                                 "to%E2%84ken",
                                 "to%E2ken",
                                 "passwor",
                                 "oken",
                                 "key",
                                 "id",
                                 "",
                                 "%",
                                 "%4",
                                 "%zz",
                                 "pass%2",
                                 "pass%wo",
                                 "pa%%73sword",
                                 "p%61ssw%6Frd",
                                 "passw\xC3\xB6rd",
                                 "tok%C3%A9n",
                                 "pass\xE2\x80\x8Bword",
                                 "TOKEN%00",
                                 "%00password"})
            QTest::newRow(name) << QByteArray(name);
    }
    // No row states which answer is right; the two readings only have to agree, so a new name can
    // be added without deciding that first.
    void aQueryNameIsSecretAsTheLogRedactionReadsIt()
    {
        QFETCH(QByteArray, name);
        // The wipe's function takes the raw bytes as a begin and end pointer, while the log's
        // takes decoded text, so bytes that are not valid UTF-8 must lead to the same verdict by
        // both routes.
        QCOMPARE(isSecretQueryItemName(name.constData(), name.constData() + name.size()), isSecretQueryName(QString::fromUtf8(name)));
    }
};

TESSAVON_TEST_MAIN(SecretArgumentsTest)
#include "secret_arguments_test.moc"
