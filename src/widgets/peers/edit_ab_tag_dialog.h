#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

// Chooses tags among those of the current address book; OK awaits `submit` with the
// selection (tags the book does not have stay selected), then closes. Needs the account
// hooks; without them nothing opens.
void editAbTagDialog(WindowContext &window, QStringList currentTags, std::function<Task<void>(QStringList)> submit);

// Tapping a chip: removes a selected tag, appends an unselected one.
QStringList toggleTag(QStringList selection, const QString &tag);
