#pragma once

#include <QString>
#include <QStringList>

namespace tvcore {
// The text for a text name in a language: the language's own entry, else the English one,
// else the name itself. locale is the operating system's locale name ("de_DE", "en-US").
QString translate(const QString &name, const QString &locale);
// The language codes with a dictionary, English first.
QStringList languages();
// The language a locale name selects ("de_DE" -> "de"; unknown languages give "en").
QString languageOfLocale(const QString &locale);
} // namespace tvcore
