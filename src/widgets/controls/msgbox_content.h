#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QWidget;
class WindowContext;

// The icon a message-box type shows (or none).
enum class MsgboxIconKind { none, cancel, hourglass, checkCircle, adminPanel, info };
MsgboxIconKind msgboxIconKind(const QString &type);
QColor msgboxColor(const QString &type);

// The icon of the type at size 50 in the type's colour; none when the type has no icon.
QWidget *msgboxIcon(const QString &type, QWidget *parent = nullptr);

// A message text translated for a message box: "Failed..." texts piece by piece, a first
// word ending in "_tip" apart from the rest, anything else whole.
QString translateMsgboxText(WindowContext &context, const QString &text);

// One run of a dialog text: plain text, or a link found by "(https?://[^\s]+)".
struct DialogTextRun {
    QString text;
    bool link = false;
};
QList<DialogTextRun> splitDialogText(const QString &text);
// The address a shown link opens: without the final run of ".,;!?".
QString linkTarget(const QString &shownLink);
// Opens an address in the external browser, only for http and https; false otherwise.
bool openExternalLink(const QString &address);

// A selectable text in font size 15; links are underlined, blue, and open in the browser.
// The text is never read as markup.
QWidget *createDialogContent(const QString &text, QWidget *parent = nullptr);

// The icon beside the translated title (font size 21) and the translated text.
QWidget *msgboxContent(WindowContext &context, const QString &type, const QString &title, const QString &text, QWidget *parent = nullptr);
