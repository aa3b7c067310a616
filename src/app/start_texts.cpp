#include "app/start_texts.h"

#include "foundation/core_bridge.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/data_folder.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <exception>
#include <optional>
#include <utility>

namespace starttexts {

namespace {

// The file holds a few dozen short texts: anything larger is not one of ours.
constexpr qint64 kMaxFileBytes = 256 * 1024;
constexpr qsizetype kMaxTextLength = 4096;

// The values a text takes (%1, %2, ...), in order.
QStringList markersOf(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

// What a start without a core shows, by text; empty when nothing was kept (English).
QHash<QString, QString> textsOf(const QJsonObject &file)
{
    // Kept for the system's language (none was chosen): no longer right once that has changed.
    const QString lang = file.value(QLatin1String("lang")).toString();
    if ((lang.isEmpty() || lang == QLatin1String("default")) && file.value(QLatin1String("locale")).toString() != CoreBridge::localeName())
        return {};
    const QJsonObject kept = file.value(QLatin1String("texts")).toObject();
    QHash<QString, QString> texts;
    for (const QString &text : all()) {
        const QJsonValue value = kept.value(text);
        if (!value.isString())
            continue;
        const QString translated = value.toString();
        // A text that would lose or gain a value when filled is not taken.
        if (translated.isEmpty() || translated.size() > kMaxTextLength || markersOf(translated) != markersOf(text))
            continue;
        texts.insert(text, translated);
    }
    return texts;
}

// The theme a kept file names; "follow the system" for any other word.
ThemeMode themeOf(const QJsonObject &file)
{
    const QString theme = file.value(QLatin1String("theme")).toString();
    if (theme == QLatin1String("dark"))
        return ThemeMode::dark;
    if (theme == QLatin1String("light"))
        return ThemeMode::light;
    return ThemeMode::system;
}

struct Kept {
    std::optional<QHash<QString, QString>> texts;
    ThemeMode theme = ThemeMode::system;
    // The file's content asked for last, and whether a write runs.
    std::optional<QByteArray> toWrite;
    bool writing = false;
};

Kept &kept()
{
    static Kept state;
    return state;
}

const QHash<QString, QString> &texts()
{
    Kept &state = kept();
    if (state.texts)
        return *state.texts;
    state.texts.emplace();
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return *state.texts;
    if (file.size() > kMaxFileBytes) {
        debugPrint(QStringLiteral("start texts: %1 is larger than allowed; the texts are shown in English").arg(file.fileName()));
        return *state.texts;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxFileBytes), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        debugPrint(QStringLiteral("start texts: %1 cannot be read; the texts are shown in English").arg(file.fileName()));
        return *state.texts;
    }
    *state.texts = textsOf(doc.object());
    state.theme = themeOf(doc.object());
    return *state.texts;
}

// Writes the file: only when it holds something else, and whole or not at all. What went
// wrong, else empty.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size() && current.read(kMaxFileBytes) == bytes)
            return {};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Readable by the user alone, as every file of the data folder, whatever the umask made of
    // it (or of the file it replaces).
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why.isEmpty() ? QStringLiteral("its permissions could not be set") : why;
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

// One write at a time, the newest content last.
Task<void> writeKept()
{
    Kept &state = kept();
    state.writing = true;
    while (state.toWrite) {
        const QByteArray bytes = *std::exchange(state.toWrite, std::nullopt);
        // The task is made before it is awaited: a capture made inside the awaiting expression
        // would be a temporary of the suspended coroutine.
        auto writing = runInBackground([path = filePath(), bytes] { return writeFile(path, bytes); });
        const QString why = co_await std::move(writing);
        if (!why.isEmpty())
            debugPrint(QStringLiteral("start texts: %1 could not be written: %2").arg(filePath(), why));
    }
    state.writing = false;
}

} // namespace

const QStringList &all()
{
    static const QStringList texts{
        QStringLiteral("OK"),
        QStringLiteral("%1 could not start."),
        QStringLiteral("cannot open the native core"),
        QStringLiteral("An earlier start of %1 failed."),
        QStringLiteral("It is showing why in a message of its own. Close that message, then start %1 again."),
        QStringLiteral("%1 is already running for this user but does not answer. Wait until it responds or end it, then try again."),
        QStringLiteral("%1 is already running with the data folder %2, and this start cannot reach it. Use the window that is open, or end it "
                       "and try again."),
        QStringLiteral("The link is too long."),
        QStringLiteral("The password is too long."),
        QStringLiteral("The value of %1 is too long."),
        QStringLiteral("The arguments are too long."),
        QStringLiteral("A link may be at most %1 KiB long. This one was not opened."),
        QStringLiteral("The arguments of a start may be at most %1 KiB long in all. Nothing was opened."),
    };
    return texts;
}

QString filePath()
{
    return QDir(dataFolder()).filePath(QStringLiteral("interface-start-texts.json"));
}

void keep(WindowContext &window)
{
    CoreBridge &bridge = window.coreBridge();
    if (!bridge.hasBinding())
        return;
    const QString locale = CoreBridge::localeName();
    QJsonObject translated;
    QString lang;
    QString theme;
    try {
        lang = bridge.binding().mainGetLocalOption(QStringLiteral("lang"));
        theme = bridge.binding().mainGetLocalOption(QStringLiteral("theme"));
        for (const QString &text : all())
            translated.insert(text, bridge.translate(text, locale));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("start texts: the core did not translate them: ") + QString::fromUtf8(e.what()));
        return;
    }
    const QJsonObject file{
        {QStringLiteral("lang"), lang}, {QStringLiteral("locale"), locale}, {QStringLiteral("theme"), theme}, {QStringLiteral("texts"), translated}};
    Kept &state = kept();
    state.texts = textsOf(file);
    state.theme = themeOf(file);
    state.toWrite = QJsonDocument(file).toJson(QJsonDocument::Indented);
    if (!state.writing)
        runDetached(writeKept(), QStringLiteral("keeping the texts of a start"));
}

QString shown(const QString &text)
{
    const QHash<QString, QString> &known = texts();
    if (const auto it = known.constFind(text); it != known.constEnd())
        return it.value();
    const qsizetype separator = text.indexOf(QLatin1String(": "));
    if (separator > 0)
        if (const auto it = known.constFind(text.left(separator)); it != known.constEnd())
            return it.value() + text.mid(separator);
    return text;
}

ThemeMode theme()
{
    texts();
    return kept().theme;
}

QString shown(WindowContext *window, const QString &text)
{
    if (window && window->coreBridge().hasBinding()) {
        try {
            return translate(*window, text);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("start texts: the core did not translate a text: ") + QString::fromUtf8(e.what()));
        }
    }
    return shown(text);
}

void forgetForTest()
{
    kept().texts.reset();
}

} // namespace starttexts
