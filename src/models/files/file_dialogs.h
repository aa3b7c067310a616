#pragma once

#include "models/files/file_directory.h"
#include "base/task.h"

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// What the file-transfer model asks of the user and tells the user, through the window that
// shows it: the file-transfer page supplies it (FileModel::setDialogs). Without it nothing is
// asked (every question ends unanswered) and nothing is shown.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The answer to a question: true for OK, false for Cancel, none for Skip or a question
    // closed unanswered; `forAll` is the state of its "Do this for all conflicts" box.
    struct Answer {
        std::optional<bool> answer;
        bool forAll = false;
    };

    // "This file exists, skip or overwrite this file?" for `path`; `isIdentical` adds the
    // note that both files are the same.
    virtual Task<Answer> askOverwrite(QString title, QString path, bool isIdentical) = 0;
    // "This is irreversible!" under `content` (shown as it is: names in it are escaped by the
    // caller); with `showForAll` the box, first ticked as `forAllTicked`.
    virtual Task<Answer> askRemove(QString title, QString content, bool showForAll, bool forAllTicked) = 0;
    // Asks for a new name of `entry`: `problem` gives the error shown under the field for a
    // name (none when it can be used), `apply` renames; ends when the dialog has closed.
    virtual Task<void> askNewName(Entry entry, std::function<std::optional<QString>(const QString &)> problem,
                                  std::function<Task<void>(QString)> apply) = 0;
    // A "Waiting" note until dismissAll.
    virtual void showWaiting() = 0;
    // Closes every question and note the model put up.
    virtual void dismissAll() = 0;
    // An error message (its text is translated when it is a key).
    virtual void showError(QString text) = 0;
};
