/*
 * Translates texts for display and lists the locales on offer. translate() cuts a text into
 * pieces, has the core translate each for the current locale, joins them again and records which
 * source text the result came from.
 */
#include "common/translate.h"

#include "common/language_switch.h"
#include "common/window_context.h"
#include "common/native_model.h"

QStringList translationPieces(const QString &text)
{
    static const QString separator = QStringLiteral(": ");
    // "Failed to open: no access" gives "Failed to open" and "no access", so each part is looked
    // up alone; other texts stay whole even with a colon.
    if (text.startsWith(QLatin1String("Failed to")) && text.contains(separator))
        return text.split(separator);
    return {text};
}

QString translate(WindowContext &context, const QString &text)
{
    auto &ffi = context.platformFFI();
    const QString locale = PlatformFFI::localeName();
    QStringList pieces = translationPieces(text);
    for (QString &piece : pieces)
        piece = ffi.translate(piece, locale);
    // Puts back the separator that split() took out; a single piece comes out without one.
    const QString shown = pieces.join(QStringLiteral(": "));
    // A live language switch finds the texts shown as translations by what they show.
    LanguageSwitch::of(context).remember(shown, text);
    return shown;
}

const QList<SupportedLocale> &supportedLocales()
{
    // Filled once, on the first call; entries after the first four have an empty country.
    static const QList<SupportedLocale> locales = [] {
        QList<SupportedLocale> list{{"en", "US"}, {"zh", "CN"}, {"zh", "TW"}, {"zh", "SG"}};
        // "kz" and "vn" are the codes the translations are stored under, kept as written.
        for (const char *code : {"fr", "de", "it", "ja", "cs", "pl", "ko", "hu", "pt", "ru", "sk", "id", "da", "eo",
                                 "tr", "kz", "es", "nl", "nb", "et", "eu", "bg", "be", "vn", "uk", "fa", "ca", "el",
                                 "sv", "sq", "sr", "th", "sl", "ro", "lt", "lv", "ar", "he", "hr"})
            list.append({QString::fromLatin1(code), QString()});
        return list;
    }();
    return locales;
}
