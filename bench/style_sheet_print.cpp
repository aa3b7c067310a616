// Prints the program's light style sheet, as its look puts it into effect, for the start-up
// benchmark's same-typography floor (a window that pays for the same sheet without the program).
#include "foundation/my_theme.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QByteArray sheet = MyTheme::lightTheme().styleSheet().toUtf8();
    return std::fwrite(sheet.constData(), 1, size_t(sheet.size()), stdout) == size_t(sheet.size()) ? 0 : 1;
}
