#pragma once

#include "models/files/file_dialogs.h"
#include "base/task.h"

#include <QPointer>

class Session;
class WindowContext;

// The file-transfer model's questions and messages as the session's overlay dialogs: the
// overwrite and removal questions with their "Do this for all conflicts" box, the rename
// field, the "Waiting" note and error messages.
class FileTransferDialogs : public FileDialogs {
public:
    FileTransferDialogs(WindowContext &window, Session *session);

    Task<Answer> askOverwrite(QString title, QString path, bool isIdentical) override;
    Task<Answer> askRemove(QString title, QString content, bool showForAll, bool forAllTicked) override;
    Task<void> askNewName(Entry entry, std::function<std::optional<QString>(const QString &)> problem,
                          std::function<Task<void>(QString)> apply) override;
    void showWaiting() override;
    void dismissAll() override;
    void showError(QString text) override;

private:
    WindowContext &_window;
    QPointer<Session> _session;
};
