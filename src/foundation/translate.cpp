#include "foundation/translate.h"

#include "foundation/language_switch.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"

#include <QHash>
#include <memory>

namespace {

// The core's answers for one window, by piece: a fixed text costs one round trip to the core
// per language, not one per showing (status lines and headers are set again every second).
// The core answers by the language stored in the local options, which only a language switch
// changes; every window passes LanguageSwitch::switched() before it shows texts anew, and the
// cache is dropped there. Bounded: texts of the core with changing parts (a reason, an address)
// are translated too, and past the bound they are simply asked each time.
class TranslationCache {
public:
    static TranslationCache &of(WindowContext &window)
    {
        if (auto existing = window.registry().tryFind<TranslationCache>())
            return *existing;
        auto cache = std::make_shared<TranslationCache>();
        LanguageSwitch &languageSwitch = LanguageSwitch::of(window);
        QObject::connect(&languageSwitch, &LanguageSwitch::switched, &languageSwitch, [weak = std::weak_ptr(cache)] {
            if (auto held = weak.lock())
                held->_texts.clear();
        });
        window.registry().put(cache);
        return *cache;
    }

    QString translate(CoreBridge &bridge, const QString &piece, const QString &locale)
    {
        if (locale != _locale) {
            _texts.clear();
            _locale = locale;
        }
        const auto it = _texts.constFind(piece);
        if (it != _texts.constEnd())
            return it.value();
        const QString answer = bridge.translate(piece, locale);
        if (_texts.size() < kMaxTexts)
            _texts.insert(piece, answer);
        return answer;
    }

private:
    static constexpr qsizetype kMaxTexts = 20000;
    QString _locale;
    QHash<QString, QString> _texts;
};

} // namespace

QStringList translationPieces(const QString &text)
{
    static const QString separator = QStringLiteral(": ");
    if (text.startsWith(QLatin1String("Failed to")) && text.contains(separator))
        return text.split(separator);
    return {text};
}

QString translate(WindowContext &context, const QString &text)
{
    auto &bridge = context.coreBridge();
    const QString locale = CoreBridge::localeName();
    TranslationCache &cache = TranslationCache::of(context);
    QStringList pieces = translationPieces(text);
    for (QString &piece : pieces)
        piece = cache.translate(bridge, piece, locale);
    const QString shown = pieces.join(QStringLiteral(": "));
    // A live language switch finds the texts shown as translations by what they show.
    LanguageSwitch::of(context).remember(shown, text);
    return shown;
}

const QList<SupportedLocale> &supportedLocales()
{
    static const QList<SupportedLocale> locales = [] {
        QList<SupportedLocale> list{{"en", "US"}, {"zh", "CN"}, {"zh", "TW"}, {"zh", "SG"}};
        // "kz" and "vn" are the codes the translations are stored under, kept as written.
        for (const char *code :
             {"fr", "de", "it", "ja", "cs", "pl", "ko", "hu", "pt", "ru", "sk", "id", "da", "eo", "tr", "kz", "es", "nl", "nb", "et",
              "eu", "bg", "be", "vn", "uk", "fa", "ca", "el", "sv", "sq", "sr", "th", "sl", "ro", "lt", "lv", "ar", "he", "hr"})
            list.append({QString::fromLatin1(code), QString()});
        return list;
    }();
    return locales;
}
