// The journeys that build the program's windows in their own process run with the keyboard
// monitor too: linked into every journey program, it is installed as the application starts and
// fails the running test at the breach, in the step that caused it.
#include "support/keyboard_breaches.h"

#include <QCoreApplication>

namespace {

void installJourneyKeyboardMonitor()
{
    auto *monitor = new KeyboardMonitor(QCoreApplication::instance());
    // Here the tests hand their keys straight to the widget they name (QTest), not through the
    // window system's routing: where such a key arrived (hidden, or behind a dialog or menu)
    // says where the test typed, not where the program sent the keys, and is only logged. The
    // journeys through the X server hold that for the program; who holds the keys once the
    // program rests fails the test here too.
    monitor->setOnBreach([](const QString &line) {
        if (!line.contains(QLatin1String("): (a) the keys are held by ")))
            return;
        journey::failOnKeyboardBreach(line, QStringLiteral("in this process"));
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installJourneyKeyboardMonitor)
