#pragma once

// The texts of the stand-in's dictionaries, to find English left in a German window: every
// English text that has another German text. One of them shown in a German window is a text
// that missed its translation.

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStringList>
#include <QWidget>

namespace languagetexts {

inline QHash<QString, QString> dictionary(const QString &language)
{
    QHash<QString, QString> texts;
    QDir dir(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../core/data/lang/") + language);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject entries = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

// Every text of language `from` that has another form in `to` (or none there), and is no text
// of `to`.
inline QSet<QString> textsWithAnotherForm(const QString &from, const QString &to)
{
    const QHash<QString, QString> source = dictionary(from);
    const QHash<QString, QString> target = dictionary(to);
    QSet<QString> texts;
    for (auto it = source.begin(); it != source.end(); ++it)
        if (target.value(it.key()) != it.value())
            texts.insert(it.value());
    for (const QString &text : target)
        texts.remove(text);
    return texts;
}

inline QSet<QString> englishWithAGermanForm()
{
    return textsWithAnotherForm(QStringLiteral("en"), QStringLiteral("de"));
}

// What a user sees under root of those texts, each with the widget that shows it: labels,
// buttons, group titles, field hints, the chosen entries of lists and the tool tips.
inline QStringList shownOf(QWidget *root, const QSet<QString> &texts)
{
    QStringList shown;
    auto check = [&](QWidget *w, const QString &text) {
        if (texts.contains(text))
            shown << QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(), text);
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(widgets)) {
        if (!w->isVisibleTo(root))
            continue;
        check(w, w->toolTip());
        if (auto *label = qobject_cast<QLabel *>(w))
            check(w, label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            check(w, button->text());
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            check(w, edit->placeholderText());
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            check(w, group->title());
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            check(w, combo->currentText());
    }
    return shown;
}

} // namespace languagetexts
