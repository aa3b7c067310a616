#pragma once

#include "models/shared/job_state.h"

#include <QString>

class WindowContext;

// What the controlling side did with a file of this computer.
enum class CmFileAction { none, localToRemote, remoteToLocal, remove, createDir, rename };

// One row of a connection's transfer log.
struct CmFileLog {
    int id = 0;
    JobState state = JobState::none;
    double speed = 0;
    qint64 finishedSize = 0;
    qint64 totalSize = 0;
    CmFileAction action = CmFileAction::none;
    QString fileName;
    QString error;
    qint64 lastTransferredSize = 0;

    // The row's status text.
    QString display(WindowContext &window) const;
};
