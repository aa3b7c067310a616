// Start-up benchmark: the program's main window from process start to its first picture flushed
// to the window system, against a window of the same size that shows one label, measured the
// same way. The label makes the baseline pay what any window with text pays (the font database,
// shaping one text); the program's cost above it is its own.
//
// Method
// - Each run starts a child process with a fresh, empty data folder of its own
//   (TESSAVON_DATA_DIR; never the user's), under the platform given in QT_QPA_PLATFORM
//   (offscreen by default; run under xvfb-run with QT_QPA_PLATFORM=xcb for a real X server).
// - The program is started with TESSAVON_BENCH_FIRST_PAINT=1: once its home page has painted and
//   that delivery has returned (the backing store flushed), it prints "first-paint WxH cpu=MS"
//   and ends at once. The one-label window (this program with --label WxH) opens at the size the
//   program reported and prints the same line at the same point: after its first paint's
//   delivery.
// - Wall time runs from just before the child is started to the arrival of the line (process
//   start, dynamic loading and Qt's initialisation included). CPU time is the child's own task
//   clock (CLOCK_PROCESS_CPUTIME_ID, every thread) at the print. The child's mapped shared
//   libraries are counted from /proc at the print.
// - One warm-up run of each, then 11 runs of each (or as many as the first argument says),
//   alternating; median, 10th and 90th percentile. Further arguments name other builds of the
//   program to measure in the same run (e.g. a copy of an earlier build), so that a change is
//   judged against its baseline on a machine whose load drifts.
// - With --instructions first (startup_bench --instructions [runs] [other builds]), each child
//   runs under valgrind's callgrind instead, 3 runs each by default: the instructions from exec
//   to the print (both end right after it), which do not drift with the machine's load.
//   Where the instructions go is printed beside them: the inclusive count of a few parts of
//   every start (read from the counts with callgrind_annotate; the parts overlap, e.g. font
//   engines are loaded while the window is built and laid out), median over the runs. Below
//   them the same instructions by the shared object that ran them (exclusive counts, which add
//   up to the total): what runs in the loader, in the font configuration library and its XML
//   parser, in the glyph rasteriser, in the shaper, in each Qt library, in the C library
//   (allocation, strings) and in the program's own libraries.
//   Beside the total, the main thread's own instructions (the threads are counted apart): a
//   start that does work on other threads has the first picture wait for the main thread's
//   alone where the others have a core of their own and finish before the main thread needs
//   their work. A lower bound: time the main thread spends waiting for another is not counted
//   (the wall times tell it).
//   Below those, the same instructions cut into the steps of a start, in the order they run
//   (callgrind writes its counts at the start of each step's first function, and each part is
//   the step's own, so the steps add up to the total): the loader and the toolkit's libraries
//   before the program's code runs, the application object, the program's own steps before
//   its window is built (the core and its scenario, options, translations; then the theme
//   and its style sheet), building the window, showing it (polish, layout, the font engines of
//   its texts) and its first paint up to the report. The one-label window has the same steps
//   where it has them.
// - A second floor, the same typography: a window of the same size with ten labels at the ten
//   font size/weight pairs the program's main window shows, in the same application font (at
//   14 px, in the family the platform's name resolves to, as the program names it), base
//   style (Fusion) and style sheet (the program's light sheet, printed by style_sheet_print
//   beside this program). It pays what the program's texts pay for their fonts and the sheet's
//   parse and matching; what the program costs above it is its own.
//   Beside the instructions, the calls of the font database's engine loads (a font of one
//   size and weight needs one; a family the database cannot load itself costs a failed load
//   and a fallback).
// - Goal: the program's median at most 1.5 x the one-label window's and 1.2 x the same
//   typography's (instructions; wall and CPU time beside them).
// The program's own count of mapped libraries, measured the same way in both.
#include "../src/app/first_paint_probe.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QLabel>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPaintEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <numeric>
#include <vector>

namespace {

// The baseline: one label at the application's font, in a window of the program's size.
class LabelWindow : public QWidget {
public:
    LabelWindow()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Your Desktop"), this));
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_done)
            return;
        _done = true;
        // After this delivery (paint and flush), as the program's probe does.
        QTimer::singleShot(0, qApp, [this] {
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::printf("first-paint %dx%d cpu=%.3f libs=%d\n", width(), height(), double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6,
                        mappedLibraries());
            std::fflush(stdout);
            std::_Exit(0);
        });
    }

private:
    bool _done = false;
};

// The same typography: the ten font size/weight pairs of the program's main window at its
// first picture, one label each, with the base style and the program's style sheet.
class TypographyWindow : public QWidget {
public:
    TypographyWindow()
    {
        static const struct {
            int pixelSize, weight;
        } kPairs[] = {{14, 400}, {22, 400}, {15, 400}, {19, 600}, {12, 400}, {13, 400}, {27, 400}, {19, 400}, {16, 400}, {11, 700}};
        auto *layout = new QVBoxLayout(this);
        for (const auto &pair : kPairs) {
            auto *label = new QLabel(QStringLiteral("Your Desktop %1").arg(pair.pixelSize), this);
            QFont font = QApplication::font();
            font.setPixelSize(pair.pixelSize);
            font.setWeight(QFont::Weight(pair.weight));
            label->setFont(font);
            layout->addWidget(label);
        }
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_done)
            return;
        _done = true;
        QTimer::singleShot(0, qApp, [this] {
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::printf("first-paint %dx%d cpu=%.3f libs=%d\n", width(), height(), double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6,
                        mappedLibraries());
            std::fflush(stdout);
            std::_Exit(0);
        });
    }

private:
    bool _done = false;
};

struct Run {
    double wall = -1;
    double engineLoads = -1; // calls of the font database's engine loads
    double cpu = -1;
    double instructions = -1;
    std::vector<double> parts;   // inclusive instructions of kParts, in order
    std::vector<double> objects; // exclusive instructions of kObjects, in order
    std::vector<double> steps;   // instructions of kSteps, in order
    double windowThread = -1;    // instructions of the main thread alone (the window's)
    QSize size;
    int libs = 0;
};

// Parts of a start whose inclusive instruction counts are printed: a label and a text that
// names the function in callgrind_annotate's listing (file:function [object]).
struct Part {
    const char *label;
    const char *function;
};
const Part kParts[] = {
    {"loader (before main)", ":_dl_start ["},
    // The program's start loads the interface library (and the toolkit with it) itself, after
    // wiping the secrets from its arguments; Qt's plugins come the same way.
    {"loading at run time (dlopen)", ":dlopen@@"},
    {"font database", ":QFontDatabasePrivate::ensureFontDatabase() ["},
    {"font engines", ":QFontDatabasePrivate::loadEngine("},
    {"text shaping", ":hb_shape_full ["},
    {"layout activation", ":QLayout::activate() ["},
    {"widget painting", ":QWidgetPrivate::drawWidget("},
    {"main window build", ":buildMainWindowRoot("},
    {"style sheet parse", ":QCss::Parser::parse("},
};

// The files callgrind wrote for one run to `file`, a part for each step (see kSteps) in the
// order they were written, each part a file per thread (--separate-threads): `file`.1-01,
// `file`.1-02, ..., `file`.2-01, ..., and last the part written at the process's end, `file`-01,
// ... (the number after '-' is the thread's, 01 the main thread's: the window's).
struct CountPart {
    QStringList files;
    QString windowThread; // the main thread's file of the part, if it ran in the part
};
std::vector<CountPart> countParts(const QString &file)
{
    const QFileInfo base(file);
    std::map<int, CountPart> parts; // by part number, the last part as the largest
    for (const QString &name : base.dir().entryList({base.fileName() + QStringLiteral("*")}, QDir::Files)) {
        const QString rest = name.mid(base.fileName().size());
        const qsizetype dash = rest.lastIndexOf(u'-');
        const QString number = rest.startsWith(u'.') ? rest.mid(1, dash < 0 ? -1 : dash - 1) : QString();
        CountPart &part = parts[number.isEmpty() ? INT_MAX : number.toInt()];
        part.files << base.dir().filePath(name);
        if (dash >= 0 && rest.mid(dash + 1).toInt() == 1)
            part.windowThread = base.dir().filePath(name);
    }
    std::vector<CountPart> out;
    for (auto &entry : parts)
        out.push_back(entry.second);
    return out;
}

// Every file of a run (countParts).
QStringList countFiles(const QString &file)
{
    QStringList files;
    for (const CountPart &part : countParts(file))
        files << part.files;
    return files;
}

// The instructions counted in one callgrind output file.
double fileTotal(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : in.readAll().split('\n'))
        if (line.startsWith("summary:") || line.startsWith("totals:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    return 0;
}

// The inclusive counts of kParts in a run's callgrind output files (0 where a part did not
// run), added up over the files.
std::vector<double> partCounts(const QString &file)
{
    std::vector<double> out(std::size(kParts), 0.0);
    for (const QString &part : countFiles(file)) {
        QProcess annotate;
        annotate.start(QStringLiteral("callgrind_annotate"), {QStringLiteral("--inclusive=yes"), QStringLiteral("--threshold=100"), part});
        if (!annotate.waitForFinished(120000))
            continue;
        std::vector<bool> seen(std::size(kParts), false);
        for (const QByteArray &line : annotate.readAllStandardOutput().split('\n')) {
            if (line.contains("'2")) // a recursive call's own entry: counted in the outer one
                continue;
            for (size_t i = 0; i < std::size(kParts); ++i)
                if (!seen[i] && line.contains(kParts[i].function)) {
                    seen[i] = true;
                    out[i] += line.trimmed().split(' ').value(0).replace(",", "").toDouble();
                }
        }
    }
    return out;
}

// The calls of functions whose name begins with `prefix`, in a run's callgrind output files
// (read from the files: a "calls=" line after the callee's "cfn=" line; a name is written once,
// later lines give only its "(n)").
double callCount(const QString &file, const QByteArray &prefix)
{
    double calls = 0;
    for (const QString &name : countFiles(file)) {
        QFile in(name);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        QSet<QByteArray> ids; // compressed names of matching functions
        bool callee = false;
        for (const QByteArray &line : in.readAll().split('\n')) {
            if (line.startsWith("cfn=") || line.startsWith("fn=")) {
                QByteArray text = line.mid(line.indexOf('=') + 1).trimmed();
                QByteArray id;
                if (text.startsWith('(')) {
                    const qsizetype close = text.indexOf(')');
                    id = text.left(close + 1);
                    text = text.mid(close + 1).trimmed();
                }
                bool match = text.startsWith(prefix);
                if (match && !id.isEmpty())
                    ids.insert(id);
                if (text.isEmpty())
                    match = ids.contains(id);
                callee = line.startsWith("cfn=") && match;
            } else if (line.startsWith("calls=")) {
                if (callee)
                    calls += line.mid(6, line.indexOf(' ') - 6).toDouble();
                callee = false;
            }
        }
    }
    return calls;
}

// Groups of shared objects whose exclusive instruction counts are printed: a label and the
// starts of the object file names (the last group takes whatever no other one names).
struct ObjectGroup {
    const char *label;
    std::initializer_list<const char *> names;
};
const ObjectGroup kObjects[] = {
    {"loader", {"ld-linux"}},
    {"font configuration", {"libfontconfig", "libexpat"}},
    {"glyphs (freetype)", {"libfreetype", "libpng"}},
    {"shaping (harfbuzz)", {"libharfbuzz"}},
    {"Qt Core", {"libQt6Core"}},
    {"Qt Gui", {"libQt6Gui"}},
    {"Qt Widgets", {"libQt6Widgets"}},
    {"C/C++ runtime", {"libc.", "libstdc++", "libm.", "libgcc_s"}},
    {"the program's own", {"libtessavon", "tessavon-desktop", "startup_bench"}},
    {"other", {}},
};

// Adds the exclusive counts of kObjects in one callgrind output file to `out`, read from the
// file itself: every cost line counts for the object of the function it stands in, except the
// line after a "calls=" line (the inclusive cost of that call, counted where it was spent).
void addObjectCounts(const QString &file, std::vector<double> &out)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    auto groupOf = [](const QByteArray &path) {
        const QByteArray object = path.mid(path.lastIndexOf('/') + 1);
        for (size_t i = 0; i + 1 < std::size(kObjects); ++i)
            for (const char *name : kObjects[i].names)
                if (object.startsWith(name))
                    return i;
        return std::size(kObjects) - 1;
    };
    QHash<QByteArray, size_t> compressed; // "(n)" -> group, as the file names each object once
    size_t group = std::size(kObjects) - 1;
    bool callCost = false;
    for (const QByteArray &line : in.readAll().split('\n')) {
        // An object is named once, in the first "ob=" or "cob=" line that mentions it.
        const bool own = line.startsWith("ob=");
        if (own || line.startsWith("cob=")) {
            QByteArray name = line.mid(line.indexOf('=') + 1).trimmed();
            QByteArray id;
            if (name.startsWith('(')) {
                const qsizetype close = name.indexOf(')');
                id = name.left(close + 1);
                name = name.mid(close + 1).trimmed();
            }
            size_t named = std::size(kObjects) - 1;
            if (!name.isEmpty()) {
                named = groupOf(name);
                if (!id.isEmpty())
                    compressed.insert(id, named);
            } else {
                named = compressed.value(id, std::size(kObjects) - 1);
            }
            if (own)
                group = named;
        } else if (line.startsWith("calls=")) {
            callCost = true;
        } else if (!line.isEmpty() && (std::isdigit(uchar(line[0])) || line[0] == '+' || line[0] == '-' || line[0] == '*')) {
            if (!callCost)
                out[group] += line.mid(line.lastIndexOf(' ') + 1).toDouble();
            callCost = false;
        }
    }
}

std::vector<double> objectCounts(const QString &file)
{
    std::vector<double> out(std::size(kObjects), 0.0);
    for (const QString &part : countFiles(file))
        addObjectCounts(part, out);
    return out;
}

// The steps of a start, in the order they run: a label and the function whose first call
// begins the step (callgrind writes its counts there: --dump-before, or --dump-after where the
// name ends in "|after"), for the program and for the one-label window (nullptr: that window
// has no such step).
struct Step {
    const char *label;
    const char *programBegin;
    const char *labelBegin;
};
const Step kSteps[] = {
    {"loading (libraries)", nullptr, nullptr},
    {"application object", "tessavon_run_program", "main"},
    {"core, options, text", "QApplication::QApplication*|after", nullptr},
    {"theme, style sheet", "MyTheme::apply*", nullptr},
    {"building the window", "buildMainWindowRoot*", "QApplication::QApplication*|after"},
    {"show: polish, layout", "*::runApp(*", "QWidget::show()"},
    {"first paint, report", "QWidgetRepaintManager::sync(QWidget*, QRegion const&)", "QWidgetRepaintManager::sync(QWidget*, QRegion const&)"},
};

// callgrind's options that write the parts of kSteps.
QStringList stepOptions(bool label)
{
    QStringList options;
    for (const Step &step : kSteps) {
        const char *begin = label ? step.labelBegin : step.programBegin;
        if (!begin)
            continue;
        QString name = QString::fromLatin1(begin);
        const bool after = name.endsWith(QLatin1String("|after"));
        if (after)
            name.chop(6);
        options << (after ? QStringLiteral("--dump-after=") : QStringLiteral("--dump-before=")) + name;
    }
    return options;
}

// The instructions of each of kSteps (the main thread's), from the parts callgrind wrote for a
// run (countParts); each part names the function that ended it. Steps run in order: a function
// that begins a step and is called again later (a widget shown while the window is built)
// begins nothing, its parts stay in the step that runs.
std::vector<double> stepCounts(const QString &file, bool label)
{
    std::vector<double> out(std::size(kSteps), 0.0);
    auto matches = [](const QByteArray &function, const char *begin) {
        QByteArray pattern(begin);
        if (pattern.endsWith("|after"))
            pattern.chop(6);
        // A '*' at either end stands for any text ("QWidget*" inside a name is the name's own).
        const bool head = pattern.startsWith('*'), tail = pattern.endsWith('*');
        pattern = pattern.mid(head ? 1 : 0, pattern.size() - (head ? 1 : 0) - (tail ? 1 : 0));
        return head ? function.contains(pattern) : tail ? function.startsWith(pattern) : function == pattern;
    };
    size_t step = 0;
    for (const CountPart &part : countParts(file)) {
        double count = 0;
        QByteArray function;
        // The main thread's own (callgrind writes a thread's part when that thread begins a step:
        // another thread's count all lands in its last part; its total is shown apart).
        for (const QString &name : part.files) {
            if (name == part.windowThread)
                count += fileTotal(name);
            QFile in(name);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : in.readAll().split('\n'))
                if (line.startsWith("desc: Trigger: --dump-"))
                    function = line.mid(line.indexOf('=') + 1).trimmed();
        }
        out[step] += count;
        size_t next = step + 1;
        while (next < std::size(kSteps) && !(label ? kSteps[next].labelBegin : kSteps[next].programBegin))
            ++next;
        if (next < std::size(kSteps) && !function.isEmpty() && matches(function, label ? kSteps[next].labelBegin : kSteps[next].programBegin))
            step = next;
    }
    return out;
}

// One start of `program`, directly or (instructions) under callgrind.
Run runOnce(const QString &program, const QStringList &arguments, bool instructions, bool label = false)
{
    Run r;
    QTemporaryDir data;
    QTemporaryDir counts;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TESSAVON_DATA_DIR"), data.path());
    env.insert(QStringLiteral("TESSAVON_BENCH_FIRST_PAINT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false;tessavon.core.info=false"));
    process.setProcessEnvironment(env);
    const QString countFile = counts.filePath(QStringLiteral("callgrind.out"));
    QElapsedTimer timer;
    timer.start();
    if (instructions)
        process.start(QStringLiteral("valgrind"),
                      QStringList{QStringLiteral("-q"), QStringLiteral("--tool=callgrind"), QStringLiteral("--separate-threads=yes"),
                                  QStringLiteral("--callgrind-out-file=") + countFile} +
                          stepOptions(label) + QStringList{program} + arguments);
    else
        process.start(program, arguments);
    QByteArray out;
    static const QRegularExpression line(QStringLiteral("first-paint (\\d+)x(\\d+) cpu=([0-9.]+) libs=(\\d+)"));
    auto take = [&] {
        out += process.readAllStandardOutput();
        const auto m = line.match(QString::fromUtf8(out));
        if (!m.hasMatch() || !out.contains('\n'))
            return false;
        r.wall = double(timer.nsecsElapsed()) / 1e6;
        r.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        r.cpu = m.captured(3).toDouble();
        r.libs = m.captured(4).toInt();
        return true;
    };
    bool reported = false;
    while (!reported && process.waitForReadyRead(instructions ? 600000 : 30000))
        reported = take();
    // The child ends right after its line: the wait may report that end with the line's last
    // bytes already read into the process's buffer.
    if (!reported)
        reported = take();
    if (!reported) {
        process.waitForFinished(instructions ? 120000 : 10000);
        const QList<QByteArray> err = process.readAllStandardError().trimmed().split('\n');
        std::printf("%s %s: no first-paint line (exit status %d, %s); its last error output:\n", qPrintable(program),
                    qPrintable(arguments.join(u' ')), process.exitCode(), qPrintable(process.errorString()));
        for (qsizetype i = std::max<qsizetype>(0, err.size() - 5); i < err.size(); ++i)
            std::printf("  %s\n", err[i].constData());
    }
    // Both end right after their line; under callgrind the counts are written at that end.
    if (!process.waitForFinished(instructions ? 120000 : 10000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    if (instructions && r.wall >= 0) {
        // The count is cut into parts (kSteps): the whole is their sum.
        r.steps = stepCounts(countFile, label);
        r.windowThread = std::accumulate(r.steps.begin(), r.steps.end(), 0.0);
        r.instructions = 0;
        for (const QString &name : countFiles(countFile))
            r.instructions += fileTotal(name);
        r.steps.push_back(r.instructions - r.windowThread); // the other threads
        if (r.instructions <= 0)
            r.wall = -1; // no count: the run failed
        else {
            r.parts = partCounts(countFile);
            r.objects = objectCounts(countFile);
            r.engineLoads = callCount(countFile, "QFontDatabasePrivate::loadEngine(");
        }
    }
    return r;
}

struct Spread {
    double p10 = 0, median = 0, p90 = 0;
};
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    return {at(0.1), at(0.5), at(0.9)};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--label") {
        QApplication app(argc, argv);
        const QList<QByteArray> wh = QByteArray(argv[2]).split('x');
        LabelWindow window;
        window.resize(wh.value(0).toInt(), wh.value(1).toInt());
        window.show();
        return QApplication::exec();
    }
    if (argc > 3 && QByteArray(argv[1]) == "--typography") {
        QApplication app(argc, argv);
        // As the program puts its look into effect: the base style, the font at 14 px, the sheet.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font = QApplication::font();
        font.setPixelSize(14);
        // The family its name resolves to, as the program names it: a generic name would have
        // every size and weight try that name in vain before loading the font it stands for.
        if (const QString family = QFontInfo(font).family(); !family.isEmpty())
            font.setFamily(family);
        QApplication::setFont(font);
        QFile sheet(QString::fromLocal8Bit(argv[3]));
        if (!sheet.open(QIODevice::ReadOnly))
            return 2;
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
        const QList<QByteArray> wh = QByteArray(argv[2]).split('x');
        TypographyWindow window;
        window.resize(wh.value(0).toInt(), wh.value(1).toInt());
        window.show();
        return QApplication::exec();
    }
    QCoreApplication app(argc, argv);
    // startup_bench [--instructions] [runs] [other tessavon-desktop ...]: other builds of the
    // program (a copy of an earlier build, say) are measured in the same run, alternating with
    // this one.
    int first = 1;
    const bool instructions = argc > 1 && QByteArray(argv[1]) == "--instructions";
    if (instructions)
        ++first;
    QStringList programs{QCoreApplication::applicationDirPath() + QStringLiteral("/tessavon-desktop")};
    for (int i = first + 1; i < argc; ++i)
        programs.append(QString::fromLocal8Bit(argv[i]));
    const int runs = argc > first ? std::max(instructions ? 1 : 3, atoi(argv[first])) : (instructions ? 3 : 11);
    const QString self = QCoreApplication::applicationFilePath();

    const Run warm = runOnce(programs.first(), {}, false);
    if (warm.wall < 0) {
        std::printf("the program did not report its first paint\n");
        return 1;
    }
    const QString size = QStringLiteral("%1x%2").arg(warm.size.width()).arg(warm.size.height());
    // The floors after the programs: the one-label window, then the same typography where the
    // program's style sheet could be had.
    QList<QStringList> floorArguments{{QStringLiteral("--label"), size}};
    QTemporaryDir sheetDir;
    {
        QProcess print;
        print.start(QCoreApplication::applicationDirPath() + QStringLiteral("/style_sheet_print"), QStringList{});
        QFile sheet(sheetDir.filePath(QStringLiteral("sheet.qss")));
        if (print.waitForFinished(30000) && print.exitCode() == 0 && sheet.open(QIODevice::WriteOnly)) {
            sheet.write(print.readAllStandardOutput());
            floorArguments.append({QStringLiteral("--typography"), size, sheet.fileName()});
        } else {
            std::printf("no style sheet from style_sheet_print: the same-typography floor is left out\n");
        }
    }
    const int total = int(programs.size() + floorArguments.size());
    if (!instructions) {
        for (int p = 1; p < programs.size(); ++p)
            runOnce(programs[p], {}, false);
        for (const QStringList &arguments : floorArguments)
            runOnce(self, arguments, false);
    }
    struct Series {
        std::vector<double> wall, cpu, instructions, windowThread, engineLoads;
        std::vector<std::vector<double>> parts;   // per part, per run
        std::vector<std::vector<double>> objects; // per object group, per run
        std::vector<std::vector<double>> steps;   // per step, per run
        int libs = 0;
    };
    std::vector<Series> series(static_cast<size_t>(total)); // the programs, then the floors
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < total; ++p) {
            const bool label = p >= programs.size();
            const Run r = label ? runOnce(self, floorArguments[p - programs.size()], instructions, true) : runOnce(programs[p], {}, instructions);
            if (r.wall < 0) {
                std::printf("a run did not report its first paint%s\n", instructions ? " (is valgrind installed?)" : "");
                return 1;
            }
            if (!label && r.size != warm.size) {
                std::printf("%s opened at %dx%d, not %s\n", qPrintable(programs[p]), r.size.width(), r.size.height(), qPrintable(size));
                return 1;
            }
            series[size_t(p)].wall.push_back(r.wall);
            series[size_t(p)].cpu.push_back(r.cpu);
            series[size_t(p)].instructions.push_back(r.instructions / 1e6);
            series[size_t(p)].windowThread.push_back(r.windowThread / 1e6);
            series[size_t(p)].engineLoads.push_back(r.engineLoads);
            series[size_t(p)].parts.resize(r.parts.size());
            for (size_t k = 0; k < r.parts.size(); ++k)
                series[size_t(p)].parts[k].push_back(r.parts[k] / 1e6);
            series[size_t(p)].objects.resize(r.objects.size());
            for (size_t k = 0; k < r.objects.size(); ++k)
                series[size_t(p)].objects[k].push_back(r.objects[k] / 1e6);
            series[size_t(p)].steps.resize(r.steps.size());
            for (size_t k = 0; k < r.steps.size(); ++k)
                series[size_t(p)].steps[k].push_back(r.steps[k] / 1e6);
            series[size_t(p)].libs = r.libs;
        }
    }
    const QByteArray platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toLocal8Bit();
    std::printf("start -> first picture flushed, %s window, fresh data folder per run, %d runs each (%s)%s\n", qPrintable(size), runs,
                platform.constData(), instructions ? ", under callgrind" : "");
    auto name = [&](int p) {
        return p == programs.size()  ? QByteArray("one-label window")
               : p > programs.size() ? QByteArray("same typography")
               : p == 0              ? QByteArray("main window home page")
                                     : QStringLiteral("  %1").arg(programs[p]).right(22).toLocal8Bit();
    };
    if (instructions) {
        // The main thread's own count is what the first picture waits for where the other
        // threads have a core of their own (the window's thread of the program, the whole of the
        // one-label window).
        std::printf("%-22s %34s %34s\n", "", "instructions M p10 / median / p90", "main thread alone p10 / median / p90");
        for (int p = 0; p < total; ++p) {
            const Spread n = spread(series[size_t(p)].instructions), t = spread(series[size_t(p)].windowThread);
            std::printf("%-22s %10.1f / %9.1f / %9.1f   %10.1f / %9.1f / %9.1f   font engine loads %.0f\n", name(p).constData(), n.p10, n.median,
                        n.p90, t.p10, t.median, t.p90, spread(series[size_t(p)].engineLoads).median);
        }
        std::printf("where they go (inclusive, overlapping; medians, M):\n%-22s", "");
        for (int p = 0; p < total; ++p)
            std::printf(" %22s", name(p).constData());
        std::printf("\n");
        for (size_t k = 0; k < std::size(kParts); ++k) {
            std::printf("  %-20s", kParts[k].label);
            for (int p = 0; p < total; ++p) {
                const auto &v = series[size_t(p)].parts;
                std::printf(" %22.1f", k < v.size() && !v[k].empty() ? spread(v[k]).median : 0.0);
            }
            std::printf("\n");
        }
        std::printf("by step of the start (the main thread's, in order; then the other threads'; medians, M):\n");
        for (size_t k = 0; k <= std::size(kSteps); ++k) {
            std::printf("  %-20s", k < std::size(kSteps) ? kSteps[k].label : "other threads");
            for (int p = 0; p < total; ++p) {
                const auto &v = series[size_t(p)].steps;
                std::printf(" %22.1f", k < v.size() && !v[k].empty() ? spread(v[k]).median : 0.0);
            }
            std::printf("\n");
        }
        std::printf("by shared object (exclusive, adding up to the total; medians, M):\n");
        for (size_t k = 0; k < std::size(kObjects); ++k) {
            std::printf("  %-20s", kObjects[k].label);
            for (int p = 0; p < total; ++p) {
                const auto &v = series[size_t(p)].objects;
                std::printf(" %22.1f", k < v.size() && !v[k].empty() ? spread(v[k]).median : 0.0);
            }
            std::printf("\n");
        }
        for (int f = int(programs.size()); f < total; ++f) {
            const Spread base = spread(series[size_t(f)].instructions);
            for (int p = 0; p < programs.size(); ++p)
                std::printf("ratio to the %s (medians)%s: instructions %.2f   (goal: at most %s), main thread alone %.2f\n", name(f).constData(),
                            p == 0 ? "" : qPrintable(QStringLiteral(", ") + programs[p]), spread(series[size_t(p)].instructions).median / base.median,
                            f == programs.size() ? "1.50" : "1.20",
                            spread(series[size_t(p)].windowThread).median / spread(series[size_t(f)].windowThread).median);
        }
        return 0;
    }
    std::printf("%-22s %28s %28s %6s\n", "", "wall ms p10 / median / p90", "cpu ms p10 / median / p90", "libs");
    for (int p = 0; p < total; ++p) {
        const Series &s = series[size_t(p)];
        const Spread w = spread(s.wall), c = spread(s.cpu);
        std::printf("%-22s %8.1f / %7.1f / %7.1f   %8.1f / %7.1f / %7.1f   %5d\n", name(p).constData(), w.p10, w.median, w.p90, c.p10, c.median,
                    c.p90, s.libs);
    }
    for (int f = int(programs.size()); f < total; ++f) {
        const Spread bw = spread(series[size_t(f)].wall), bc = spread(series[size_t(f)].cpu);
        for (int p = 0; p < programs.size(); ++p) {
            const Spread w = spread(series[size_t(p)].wall), c = spread(series[size_t(p)].cpu);
            std::printf("ratio to the %s (medians)%s: wall %.2f, cpu %.2f   (goal for instructions, see --instructions: at most %s)\n",
                        name(f).constData(), p == 0 ? "" : qPrintable(QStringLiteral(", ") + programs[p]), w.median / bw.median, c.median / bc.median,
                        f == programs.size() ? "1.50" : "1.20");
        }
    }
    return 0;
}
