#pragma once

#include <QStringList>

class WindowContext;

// "Add Tag": names separated by blanks, commas, semicolons or newlines; "Untagged" (or its
// translation) is refused with a red toast and the dialog stays open.
void showAddTagDialog(WindowContext &window);
// "Add ID": id, alias, a password for shared books, and the book's tags to give the peer.
void showAddIdDialog(WindowContext &window);
// The pieces of the "Add Tag" text.
QStringList splitTagNames(const QString &text);
