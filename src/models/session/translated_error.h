#pragma once

#include <QObject>
#include <QString>
#include <optional>

class ObservableString;
class WindowContext;

// An error text of the form "<translation of key>: <translation of detail>" (or of one key with
// a number in it) kept in `target` in the window's language: after a live language switch it is
// written again in the new language, unless it was cleared or replaced meanwhile. (Such a text is made of two translations and a
// colon: the switch's walk over the widgets, which knows whole translations only, left it in
// the language of before.)
class TranslatedError : public QObject {
    Q_OBJECT
public:
    TranslatedError(WindowContext &window, ObservableString &target, QObject *parent);

    void set(const QString &key, const QString &detail);
    // A text of its own, "<translation of key>" with its "%1" replaced by `number`.
    void setCounted(const QString &key, qint64 number);
    // The target still holds the text of the last setCounted.
    bool showsCounted() const;

private:
    QString compose() const;

    WindowContext &_window;
    ObservableString &_target;
    QString _key;
    QString _detail;
    std::optional<qint64> _number; // set: the text is the key's alone, with this number
    QString _shown;
};
