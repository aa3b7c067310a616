// Pictures of the screen for comparing two builds pixel for pixel (bench/field_picture_walk.sh).
//
// window_picture grab OUT.png [COUNT] [GAP_MS]
//     Grabs the whole screen of $DISPLAY (the X server's own picture of it) COUNT times (default
//     1), GAP_MS apart (default 230: a caret that blinks every 500 ms is caught in both of its
//     phases), into OUT.png, OUT-1.png, ...
// window_picture compare A.png B.png [B2.png ...]
//     Compares A with each B in turn and prints, for the closest B, how many pixels differ and
//     the first of them with both colours. Exit status 0 when one B equals A in every pixel.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

struct Difference {
    qint64 pixels = 0;
    QString first;
};

Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    if (a.size() != b.size()) {
        d.pixels = -1;
        d.first = QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
        return d;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (d.pixels++ == 0)
                    d.first = QStringLiteral("(%1, %2): %3 against %4")
                                  .arg(x)
                                  .arg(y)
                                  .arg(QColor::fromRgba(a.pixel(x, y)).name(), QColor::fromRgba(b.pixel(x, y)).name());
            }
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    // Comparing needs no screen.
    if (argc > 1 && QByteArray(argv[1]) == "compare")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("grab")) {
        const QString out = args.at(2);
        const int count = args.size() > 3 ? args.at(3).toInt() : 1;
        const int gap = args.size() > 4 ? args.at(4).toInt() : 230;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                QThread::msleep(gap);
            const QImage picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            QString name = out;
            if (i > 0)
                name.replace(QStringLiteral(".png"), QStringLiteral("-%1.png").arg(i));
            if (!picture.save(name)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
                return 2;
            }
        }
        return 0;
    }
    if (args.size() >= 4 && args.at(1) == QLatin1String("compare")) {
        const QImage a = QImage(args.at(2)).convertToFormat(QImage::Format_RGB32);
        Difference best;
        best.pixels = -2;
        QString bestName;
        for (int i = 3; i < args.size(); ++i) {
            const Difference d = compare(a, QImage(args.at(i)).convertToFormat(QImage::Format_RGB32));
            if (best.pixels == -2 || (d.pixels >= 0 && (best.pixels < 0 || d.pixels < best.pixels))) {
                best = d;
                bestName = args.at(i);
            }
        }
        if (best.pixels == 0)
            std::printf("identical: %s and %s (%dx%d)\n", qPrintable(args.at(2)), qPrintable(bestName), a.width(), a.height());
        else
            std::printf("differ: %s and %s, %lld pixels, first %s\n", qPrintable(args.at(2)), qPrintable(bestName),
                        static_cast<long long>(best.pixels), qPrintable(best.first));
        return best.pixels == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: window_picture grab OUT.png [COUNT] [GAP_MS] | compare A.png B.png [B2.png ...]\n");
    return 2;
}
