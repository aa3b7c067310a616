#pragma once

#include <QList>
#include <QLocale>
#include <QString>

class WindowContext;

// Every visible text goes through here: the native core holds the translations and picks
// the language for the operating system's locale. A "Failed to ..." text that carries
// reasons after ": " is translated piece by piece.
QString translate(WindowContext &context, const QString &text);

// The pieces a text is translated in (one piece for most texts).
QStringList translationPieces(const QString &text);

// The locales every window declares to the toolkit, as language and optional country code.
struct SupportedLocale {
    QString language;
    QString country;
};
const QList<SupportedLocale> &supportedLocales();
