#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// Logs every text a user cannot read whole in a shown window (cut_texts.h: a label or button
// narrower than its text, a wrapped label broken inside a word or shorter than its lines), for
// the tests and for a person chasing a cut text at some screen size, scale or language
// (TESSAVON_CUT_TEXT_MONITOR=1). The windows are looked at once the program has come to rest
// after a show, a hide, a resize, a layout or a language change. Each cut is one line of the debug
// log, starting with kCutMark, that names the window, the widget and the text; the same cut is
// not logged again while it lasts. Off, nothing is installed: it costs nothing.
class CutTextMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kCutMark = "cut text monitor: cut";
    // How long the program must have had no show, hide, resize or layout before the windows are
    // looked at: a window lays itself out over a few turns.
    static constexpr int kRestMs = 300;
    // A program that never rests (a picture that lays out on every frame) is looked at after this
    // long all the same.
    static constexpr int kMostWaitMs = 2000;

    // Installed as the application's event filter for its lifetime.
    explicit CutTextMonitor(QObject *parent = nullptr);
    ~CutTextMonitor() override;

    // Whether the environment turns it on (TESSAVON_CUT_TEXT_MONITOR set, and not "0").
    static bool wanted();
    // The program's monitor when wanted (a child of the application), else none.
    static CutTextMonitor *installIfWanted();

    // Looks at every shown window now; the lines logged for cuts not logged before.
    QStringList look();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTimer _rest;
    // Since the first event the pending look waits for.
    QElapsedTimer _waiting;
    // The cuts seen at the last look: one that lasts is logged once.
    QSet<QString> _seen;
};
