#pragma once

#include <QObject>
#include <QString>

// Peer IDs are shown in groups of three digits ("123 456 789", a relay suffix "/r" or "\r"
// kept at the end) and passed on without spaces.

// The display form of an ID; a text that is not a number is returned exactly as given.
QString formatID(const QString &id);
// The text with every space (U+0020) removed; other white space stays.
QString trimID(const QString &id);

// The peer-ID entry's text controller: its text is the displayed form, id() the bare ID.
class IDTextEditingController : public QObject {
    Q_OBJECT
public:
    explicit IDTextEditingController(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return _text; }
    void setText(const QString &text);
    QString id() const { return trimID(_text); }
    void setId(const QString &id) { setText(formatID(id)); }

signals:
    void textChanged(const QString &text);

private:
    QString _text;
};

// One edit of an ID field: text, selection (base and extent) and composing range.
struct IDEditValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;
    bool operator==(const IDEditValue &) const = default;
};

// Regroups the ID while it is typed and keeps the caret after what was typed.
class IDTextInputFormatter {
public:
    static IDEditValue formatEditUpdate(const IDEditValue &oldValue, const IDEditValue &newValue);
};
