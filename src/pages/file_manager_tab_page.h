#pragma once

#include "pages/peer_tabs_page.h"
#include "foundation/window_calls.h"
#include "base/task.h"

#include <QJsonObject>
#include <QJsonValue>

#include <qcoro/qcorotask.h>

class FileManagerPage;
class FileManagerCloses;

// The file-transfer window's tab page: one tab per peer, from the launch parameters and from
// the main window's newSession calls; answers the window's calls.
class FileManagerTabPage : public PeerTabsPage, public SessionWindowCalls {
    Q_OBJECT
public:
    FileManagerTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);
    FileManagerPage *pageOf(const QString &key) const;

    // The calls of the other windows.
    Task<void> rebuild() override;
    Task<void> newSession(SessionRequest request) override;
    Task<bool> activeSession(QString peerId) override;

protected:
    Task<void> untilTabsClosed() override;

private:
    void addTab(const SessionRequest &request);
    FileManagerCloses *_closes;
};
