/*
 * Checks PathUtil with tables of cases: a function ending in _data fills the rows, and Qt Test
 * runs the function of the same name once for each row. The first groups cover joining, cutting
 * and translating paths, mostly with a flag that selects Windows or POSIX rules, so both run on
 * any host. The later ones cover which names are accepted from a peer, how a name is displayed,
 * and how its raw bytes survive the way through text and URLs. No state is shared between the
 * tests; QFETCH finds a column by its name, so name and type must agree in both functions.
 */
#include "support/test_support.h"

#include "models/files/path_util.h"

// The path rules of a Windows side and of a POSIX side, and the checks that keep a peer's
// names inside the folder they are joined to.
class PathUtilTest : public QObject {
    Q_OBJECT
private slots:
    // A separator goes in only where the first part does not already end with one: "/home/u" and
    // "/home/u/" both lead to a single slash before the name.
    void join_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("posix") << "/home/u"
                               << "a.txt" << false << "/home/u/a.txt";
        QTest::newRow("posix root") << "/"
                                    << "etc" << false << "/etc";
        QTest::newRow("posix trailing") << "/home/u/"
                                        << "a" << false << "/home/u/a";
        // An empty first part returns the second one unchanged, with no separator in front. The
        // loop in split() depends on this, as it starts from an empty text.
        QTest::newRow("posix empty first") << ""
                                           << "/" << false << "/";
        QTest::newRow("windows") << "C:\\data"
                                 << "a.txt" << true << "C:\\data\\a.txt";
        QTest::newRow("windows drive root") << "C:\\"
                                            << "Users" << true << "C:\\Users";
        // A forward slash is a separator on Windows too, so none is added after it and the
        // spelling of the path is kept.
        QTest::newRow("windows slash end") << "C:/data/"
                                           << "x" << true << "C:/data/x";
        QTest::newRow("windows empty first") << ""
                                             << "C:\\" << true << "C:\\";
    }
    void join()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, windows);
        QFETCH(QString, expected);
        QCOMPARE(PathUtil::join(a, b, windows), expected);
    }

    // A root is its own parent on both sides, so code that climbs up must stop when the result
    // equals its input and not wait for an empty path.
    void dirname_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("posix file") << "/home/u/a.txt" << false << "/home/u";
        QTest::newRow("posix top") << "/home" << false << "/";
        QTest::newRow("posix root is its own parent") << "/" << false << "/";
        // The trailing separator is dropped before the last part is cut. Otherwise the parent of
        // "/home/u/" would be "/home/u", the same folder again.
        QTest::newRow("posix trailing separator") << "/home/u/" << false << "/home";
        QTest::newRow("windows folder") << "C:\\Users\\demo" << true << "C:\\Users";
        // The backslash stays after the drive, since a bare "C:" means the current folder of that
        // drive on Windows and not its root.
        QTest::newRow("windows top") << "C:\\Users" << true << "C:\\";
        QTest::newRow("windows drive root") << "C:\\" << true << "C:\\";
        QTest::newRow("windows mixed separators") << "C:/Users/demo" << true << "C:/Users";
        // Server and share form the root together: "dir" can be cut off, but "\\srv\share\" cannot
        // be shortened further.
        QTest::newRow("windows share") << "\\\\srv\\share\\dir" << true << "\\\\srv\\share\\";
        QTest::newRow("windows share root") << "\\\\srv\\share\\" << true << "\\\\srv\\share\\";
        // Only the slash separates on POSIX, so "a\b" is one name and its parent is "/".
        QTest::newRow("a backslash is a name on posix") << "/a\\b" << false << "/";
    }
    void dirname()
    {
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(QString, expected);
        QCOMPARE(PathUtil::dirname(path, windows), expected);
    }

    // The first part is the root with its separator, the others are bare names. For a share the
    // root is the whole "\\srv\share\", so "\\srv\share\a" has two parts and not three.
    void split_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("posix") << "/home/u/x" << false << QStringList{"/", "home", "u", "x"};
        QTest::newRow("posix root") << "/" << false << QStringList{"/"};
        QTest::newRow("windows") << "C:\\Users\\demo" << true << QStringList{"C:\\", "Users", "demo"};
        // The root keeps the slash it was written with, "D:/", and is not rewritten to a
        // backslash.
        QTest::newRow("windows forward slashes") << "D:/a/b" << true << QStringList{"D:/", "a", "b"};
        QTest::newRow("windows share") << "\\\\srv\\share\\a" << true << QStringList{"\\\\srv\\share\\", "a"};
    }
    void split()
    {
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(QStringList, expected);
        QCOMPARE(PathUtil::split(path, windows), expected);
        // Joining the parts from the empty text gives the path back (the breadcrumb relies on it).
        QString joined;
        for (const QString &p : expected)
            joined = PathUtil::join(joined, p, windows);
        // Compares the parts again and not the text, which leaves join() free in its choice of
        // separator for a path such as "D:/a/b".
        QCOMPARE(PathUtil::split(joined, windows), expected);
    }

    // The flag tells whose rules apply, so one name can have two answers: "a:b" is refused on
    // Windows and accepted on POSIX, and so is "a\b".
    void validName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "report.txt" << true << true;
        QTest::newRow("colon on windows") << "a:b" << true << false;
        QTest::newRow("colon on posix") << "a:b" << false << true;
        QTest::newRow("question mark on windows") << "what?" << true << false;
        QTest::newRow("slash on posix") << "a/b" << false << false;
        // A slash is refused on Windows as well, because it separates there just like the
        // backslash.
        QTest::newRow("slash on windows") << "a/b" << true << false;
        QTest::newRow("backslash on windows") << "a\\b" << true << false;
        QTest::newRow("backslash on posix") << "a\\b" << false << true;
        // An empty name is refused under both rules; joined to a folder it would name the folder
        // itself.
        QTest::newRow("empty windows") << "" << true << false;
        QTest::newRow("empty posix") << "" << false << false;
        QTest::newRow("non-ASCII") << QString::fromUtf8("Bücher 日本") << true << true;
    }
    void validName()
    {
        QFETCH(QString, name);
        QFETCH(bool, windows);
        QFETCH(bool, valid);
        QCOMPARE(PathUtil::validName(name, windows), valid);
    }

    // The part of the path below root is moved under otherRoot, with the separators of the other
    // side. For "C:\data\a\b" under "C:\data" the rest is "a" and "b", which gives "/home/u/a/b".
    void otherSidePath_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("otherRoot");
        QTest::addColumn<bool>("otherWindows");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("windows to posix") << "C:\\data"
                                          << "C:\\data\\a\\b" << true << "/home/u" << false << "/home/u/a/b";
        QTest::newRow("posix to windows") << "/home/u"
                                          << "/home/u/x/y" << false << "D:\\in" << true << "D:\\in\\x\\y";
        // The root matches although its case differs, as Windows names ignore case; the rest, "a",
        // is carried over.
        QTest::newRow("windows case-insensitive") << "C:\\Data"
                                                  << "c:\\data\\a" << true << "/t" << false << "/t/a";
        QTest::newRow("outside the root") << "/home/u"
                                          << "/etc/passwd" << false << "/t" << false << "";
        // The text begins with the root, so comparing the beginning alone would accept it. The
        // ".." parts lead out of the folder and cause the refusal.
        QTest::newRow("climbing out") << "/home/u"
                                      << "/home/u/../../etc" << false << "/t" << false << "";
        // Nothing is left below the root, so there is no name to carry over and the result is a
        // refusal.
        QTest::newRow("the root itself") << "/home/u"
                                         << "/home/u" << false << "/t" << false << "";
        // "a:b" is a proper name on the POSIX source, but the parts are also checked by the rules
        // of the target, where the colon is not allowed.
        QTest::newRow("name invalid on the other side") << "/home/u"
                                                        << "/home/u/a:b" << false << "D:\\in" << true << "";
    }
    void otherSidePath()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(QString, otherRoot);
        QFETCH(bool, otherWindows);
        QFETCH(QString, expected);
        const auto out = PathUtil::getOtherSidePath(root, path, windows, otherRoot, otherWindows);
        // A refusal without a value is turned into an empty text, so that one expected column
        // serves both outcomes.
        QCOMPARE(out.value_or(QString()), expected);
    }

    // Two checks of different strictness: a safe name is a single part, while a safe relative path
    // may have several. "sub/a.txt" fails the first and passes the second.
    void safeNamesFromAPeer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("safeName");
        QTest::addColumn<bool>("safeRelative");
        QTest::newRow("plain") << "a.txt" << false << true << true;
        QTest::newRow("nested") << "sub/a.txt" << false << false << true;
        QTest::newRow("nested windows") << "sub\\a.txt" << true << false << true;
        QTest::newRow("dot dot") << ".." << false << false << false;
        // One ".." is enough to refuse the path, wherever it stands. Here a, .., .., b would end
        // beside the folder and not in it.
        QTest::newRow("dot dot inside") << "a/../../b" << false << false << false;
        QTest::newRow("absolute posix") << "/etc/passwd" << false << false << false;
        QTest::newRow("absolute windows") << "\\Windows\\x" << true << false << false;
        // "C:x" has no separator, yet on Windows it points to the current folder of drive C and so
        // leaves the folder it is joined to.
        QTest::newRow("drive prefix") << "C:x" << true << false << false;
        QTest::newRow("dot") << "." << false << false << false;
        // An empty part between two separators is refused and not skipped.
        QTest::newRow("empty part") << "a//b" << false << false << false;
        // On Windows the backslash cuts this into a, .. and b, so it fails as a name and also as a
        // relative path.
        QTest::newRow("windows separator inside a name") << "a\\..\\b" << true << false << false;
    }
    void safeNamesFromAPeer()
    {
        QFETCH(QString, name);
        QFETCH(bool, windows);
        QFETCH(bool, safeName);
        QFETCH(bool, safeRelative);
        QCOMPARE(PathUtil::isSafeName(name, windows), safeName);
        QCOMPARE(PathUtil::isSafeRelative(name, windows), safeRelative);
    }

    // Two spellings of one name, composed and decomposed, looked the same in the list, the
    // questions and the job cards. The decomposed one shows its marks as codes; composed names
    // of every script show as they are, also with the marks that composing keeps apart.
    void spellingsOfOneNameLookDifferent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("composed") << QString::fromUtf8("caf\u00e9.txt") << QString::fromUtf8("caf\u00e9.txt");
        // "e" and U+0301 compose to U+00E9, so this mark is one that composing would swallow, and
        // it is shown as its code.
        QTest::newRow("decomposed") << QString::fromUtf8("cafe\u0301.txt") << QStringLiteral("cafe\\u0301.txt");
        QTest::newRow("the decomposed spelled out") << QStringLiteral("cafe\\u0301.txt") << QStringLiteral("cafe\\\\u0301.txt");
        // Both marks would merge into the letter (U+1EAD), so both are written out, in the order
        // they have in the name.
        QTest::newRow("two marks, decomposed") << QString::fromUtf8("a\u0323\u0302.txt") << QStringLiteral("a\\u0323\\u0302.txt");
        // U+212B normalises to the letter U+00C5, which looks the same, so the sign is shown as a
        // code although it is a single character and no mark.
        QTest::newRow("a sign for a letter") << QString::fromUtf8("\u212B.txt") << QStringLiteral("\\u212B.txt");
        // Fault: a mark beyond U+FFFF showed as "\u" and five digits, which read as another
        // character and a letter.
        QTest::newRow("a mark beyond U+FFFF, decomposed")
            << QString::fromUcs4(U"\U000110A5\U000110BA.txt") << (QString::fromUcs4(U"\U000110A5") + QStringLiteral("\\U000110BA.txt"));
        QTest::newRow("German") << QString::fromUtf8("Gr\u00fc\u00dfe \u00c4rger.txt") << QString::fromUtf8("Gr\u00fc\u00dfe \u00c4rger.txt");
        QTest::newRow("Vietnamese") << QString::fromUtf8("Ti\u1ebfng Vi\u1ec7t.txt") << QString::fromUtf8("Ti\u1ebfng Vi\u1ec7t.txt");
        // The virama and the vowel sign do not combine with their letters into one character, so
        // the name is already composed and must stay readable. The Thai row has the same case.
        QTest::newRow("Hindi") << QString::fromUtf8("\u0928\u092E\u0938\u094D\u0924\u0947.txt")
                               << QString::fromUtf8("\u0928\u092E\u0938\u094D\u0924\u0947.txt");
        // Unicode leaves points apart from their letter even in composed form, so they count as
        // composed here and get no codes.
        QTest::newRow("Hebrew with points") << QString::fromUtf8("\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD")
                                            << QString::fromUtf8("\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD");
        // Hangul syllables break into several letters when decomposed; the whole syllables used
        // here are the composed form and show unchanged.
        QTest::newRow("Korean") << QString::fromUtf8("\uD55C\uAE00.txt") << QString::fromUtf8("\uD55C\uAE00.txt");
        QTest::newRow("Japanese") << QString::fromUtf8("\u30D5\u30A1\u30A4\u30EB\u304C.txt") << QString::fromUtf8("\u30D5\u30A1\u30A4\u30EB\u304C.txt");
        QTest::newRow("Thai") << QString::fromUtf8("\u0E44\u0E1F\u0E25\u0E4C.txt") << QString::fromUtf8("\u0E44\u0E1F\u0E25\u0E4C.txt");
    }
    void spellingsOfOneNameLookDifferent()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(PathUtil::displayText(name), shown);
        // Each spelling of it that is another name looks like another name.
        for (const auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D})
            if (name.normalized(form) != name)
                QCOMPARE_NE(PathUtil::displayText(name.normalized(form)), shown);
    }

    // A file dropped from the desktop whose name is not UTF-8 was read as a name with U+FFFD
    // in it: another file of that name went, or none. Its path keeps its bytes, and a text
    // gives its bytes back.
    void dropsAndNamesKeepTheirBytes_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("bytes"); // empty: not a local file
        QTest::addColumn<QString>("shown");
        // %FF decodes to a byte that cannot occur in UTF-8. It must survive as that byte and is
        // displayed as "\xff", a byte code and not a character code.
        QTest::newRow("a byte that is not UTF-8") << QUrl(QStringLiteral("file:///tmp/a%FF.txt")) << QByteArray("/tmp/a\xff.txt")
                                                  << QStringLiteral("/tmp/a\\xff.txt");
        // The literals are split after \xbc because a hex escape takes in all hex digits that
        // follow, and the "c" of "cher" is one.
        QTest::newRow("valid UTF-8") << QUrl(QStringLiteral("file:///tmp/B%C3%BCcher"))
                                     << QByteArray("/tmp/B\xc3\xbc"
                                                   "cher")
                                     << QString::fromUtf8("/tmp/B\xc3\xbc"
                                                          "cher");
        QTest::newRow("a blank") << QUrl(QStringLiteral("file:///tmp/a%20b")) << QByteArray("/tmp/a b") << QStringLiteral("/tmp/a b");
        // The three bytes are valid UTF-8 for the private-use character U+EF80, but are displayed
        // byte by byte. The text must still give back exactly these bytes.
        QTest::newRow("a private-use character") << QUrl(QStringLiteral("file:///tmp/%EE%BE%80")) << QByteArray("/tmp/\xee\xbe\x80")
                                                 << QStringLiteral("/tmp/\\xee\\xbe\\x80");
        // Another scheme has no local path, so no text is returned; the empty byte array marks
        // this case for the check below.
        QTest::newRow("not a local file") << QUrl(QStringLiteral("https://example.org/a")) << QByteArray() << QString();
    }
    void dropsAndNamesKeepTheirBytes()
    {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const auto text = PathUtil::textOfLocalUrl(url);
        QCOMPARE(text.has_value(), !bytes.isEmpty());
        if (!text)
            return;
        // Text to bytes and bytes to text are checked separately, so that the two functions are
        // inverses for these paths and neither can hide a loss in the other.
        QCOMPARE(PathUtil::nameBytesOfText(*text), bytes);
        QCOMPARE(PathUtil::textOfNameBytes(bytes), *text);
        QCOMPARE(PathUtil::displayText(*text), shown);
        // And back to a URL that names the same bytes (a drag to another program).
        QCOMPARE(PathUtil::textOfLocalUrl(PathUtil::localUrlOfText(*text)), text);
    }
};

// PathUtil works on text alone, so the tests run with a core application and need no display.
QTEST_GUILESS_MAIN(PathUtilTest)
#include "path_util_test.moc"
