// The journeys that build the program's windows in their own process run with the keyboard
// monitor too: linked into every journey program, it is installed as the application starts and
// fails the running test at the breach, in the step that caused it.
#include "support/keyboard_breaches.h"

#include <QCoreApplication>

namespace {

void installJourneyKeyboardMonitor()
{
    auto *monitor = new KeyboardMonitor(QCoreApplication::instance());
    monitor->setOnBreach([](const QString &line) { journey::failOnKeyboardBreach(line, QStringLiteral("in this process")); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installJourneyKeyboardMonitor)
