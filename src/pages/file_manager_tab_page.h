#pragma once

#include "pages/peer_tabs_page.h"
#include "base/task.h"

#include <QJsonObject>
#include <QJsonValue>

#include <qcoro/qcorotask.h>

class FileManagerPage;
class FileManagerCloses;

// The file-transfer window's tab page: one tab per peer, from the launch parameters and from
// the main window's "new_file_transfer" calls; answers the window's named calls.
class FileManagerTabPage : public PeerTabsPage {
    Q_OBJECT
public:
    FileManagerTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);
    FileManagerPage *pageOf(const QString &key) const;

    Task<QJsonValue> handleCall(QString method, QJsonValue args, int fromWindowId);

protected:
    Task<void> untilTabsClosed() override;

private:
    void addTab(const QJsonObject &params);
    FileManagerCloses *_closes;
};
