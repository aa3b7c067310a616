/*
 * Converts message text to its shown form and back and formats message times; both text functions
 * use the same break character, so copying removes what display inserted.
 */
#include "widgets/chat/chat_text.h"

namespace {

constexpr int kSoftBreakRun = 24;
constexpr QChar kSoftBreak(0x200B);

} // namespace

QString chatDisplayText(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / kSoftBreakRun);
    int run = 0;
    for (const QChar c : text) {
        out.append(c);
        if (c.isSpace()) {
            run = 0;
        } else if (++run >= kSoftBreakRun) {
            // A run of 50 letters gets a break after the 24th and the 48th, 52 characters in all.
            out.append(kSoftBreak);
            run = 0;
        }
    }
    return out;
}

QString chatCopyText(const QString &shown)
{
    QString out = shown;
    out.remove(kSoftBreak);
    return out;
}

QString chatTimeText(const QDateTime &time)
{
    return QStringLiteral("%1:%2").arg(time.time().hour()).arg(time.time().minute(), 2, 10, QLatin1Char('0'));
}
