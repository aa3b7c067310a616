#pragma once

// The journeys fail on a breach of the keyboard's rules that the program's keyboard monitor
// logs (widgets/window/keyboard_monitor.h): the program they start runs with it on, the
// in-process journeys install it themselves. The failure names the test, the user's step that
// came before the breach, and the widgets the monitor named.

#include "widgets/window/cut_text_monitor.h"
#include "widgets/window/keyboard_monitor.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace journey {

// What the journey's user did through the X server, each with its time on the wall clock (the
// program's breach lines carry theirs).
struct UserAct {
    qint64 atMs = 0;
    QString what;
};

inline QList<UserAct> &userActs()
{
    static QList<UserAct> acts;
    return acts;
}

// Notes an xdotool call that acts (a key, a click, a window made active); its questions (get...,
// search) are no steps.
inline void noteUserAct(const QStringList &args)
{
    if (args.isEmpty() || args.first().startsWith(QLatin1String("get")) || args.first() == QLatin1String("search"))
        return;
    QList<UserAct> &acts = userActs();
    acts.append({QDateTime::currentMSecsSinceEpoch(), QStringLiteral("xdotool ") + args.join(u' ')});
    constexpr qsizetype kKept = 100;
    if (acts.size() > kKept)
        acts.remove(0, acts.size() - kKept);
}

// Notes a step of the user's that goes another way than through xdotool (a second start of the
// program, a request sent to the window manager), by its name.
inline void noteUserStep(const QString &what)
{
    userActs().append({QDateTime::currentMSecsSinceEpoch(), what});
}

// The test function running now, with its data row.
inline QString currentTestName()
{
    const QMetaObject *test = QTest::testObject() ? QTest::testObject()->metaObject() : nullptr;
    QString name = QStringLiteral("%1::%2").arg(QString::fromUtf8(test ? test->className() : "test"),
                                                QString::fromUtf8(QTest::currentTestFunction() ? QTest::currentTestFunction() : "start"));
    if (QTest::currentDataTag())
        name += QStringLiteral("(%1)").arg(QString::fromUtf8(QTest::currentDataTag()));
    return name;
}

// The user's last act before the breach the line tells (by the clock it carries), or a word on
// why there is none.
inline QString stepBefore(const QString &breachLine)
{
    static const QRegularExpression clock(QStringLiteral("\\(clock (\\d+) ms\\)"));
    const QRegularExpressionMatch m = clock.match(breachLine);
    if (!m.hasMatch())
        return QStringLiteral("(the line carries no time)");
    const qint64 at = m.captured(1).toLongLong();
    const QList<UserAct> &acts = userActs();
    for (qsizetype i = acts.size() - 1; i >= 0; --i)
        if (acts.at(i).atMs <= at)
            return QStringLiteral("'%1' (%2 ms before)").arg(acts.at(i).what).arg(at - acts.at(i).atMs);
    return QStringLiteral("(none: before the first act through the X server)");
}

// Fails the running test on the breach (once: a test that failed already only says it).
inline void failOnKeyboardBreach(const QString &line, const QString &where)
{
    const QByteArray message = QStringLiteral("the keyboard monitor saw a breach in %1 (%2), after the step %3: %4")
                                   .arg(currentTestName(), where, stepBefore(line), line)
                                   .toUtf8();
    if (!QTest::testObject() || QTest::currentTestFailed()) {
        qWarning("%s", message.constData());
        return;
    }
    QTest::qFail(message.constData(), __FILE__, __LINE__);
}

// The breach lines among whole lines of a log.
inline QStringList keyboardBreaches(QStringView lines)
{
    QStringList out;
    for (QStringView line : lines.split(u'\n')) {
        const qsizetype at = line.indexOf(QLatin1String(KeyboardMonitor::kBreachMark));
        if (at >= 0)
            out << line.mid(at).toString();
    }
    return out;
}

// Fails the running test on a text the program's cut-text monitor logged (once: a test that
// failed already only says it).
inline void failOnCutText(const QString &line, const QString &where)
{
    const QByteArray message = QStringLiteral("the cut-text monitor saw a cut text in %1 (%2), after the step %3: %4")
                                   .arg(currentTestName(), where, stepBefore(line), line)
                                   .toUtf8();
    if (!QTest::testObject() || QTest::currentTestFailed()) {
        qWarning("%s", message.constData());
        return;
    }
    QTest::qFail(message.constData(), __FILE__, __LINE__);
}

// The lines of cut texts among whole lines of a log.
inline QStringList cutTexts(QStringView lines)
{
    QStringList out;
    for (QStringView line : lines.split(u'\n')) {
        const qsizetype at = line.indexOf(QLatin1String(CutTextMonitor::kCutMark));
        if (at >= 0)
            out << line.mid(at).toString();
    }
    return out;
}

} // namespace journey
