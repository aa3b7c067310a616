#include "fuzz_support.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

void ensureFuzzApplication()
{
    if (QCoreApplication::instance())
        return;
    // Never the user's files: a data folder of this run, and no window system.
    static QTemporaryDir *dataDir = new QTemporaryDir;
    qputenv("TESSAVON_DATA_DIR", dataDir->path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // Decoders log what they reject; millions of inputs would flood the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
        if (type == QtFatalMsg)
            abort();
    });
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureFuzzApplication();
    return 0;
}
