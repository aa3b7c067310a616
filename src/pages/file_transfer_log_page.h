#pragma once

#include "models/shared/cm_file_log.h"

#include <QPointer>
#include <QWidget>

class CmFileModel;
class CmFileTable;
class QVBoxLayout;
class QScrollArea;
class WindowContext;

// The progress bar of a running transfer: accent blue over the hover colour, the percentage
// in the middle.
class TransferProgressBar : public QWidget {
    Q_OBJECT
public:
    TransferProgressBar(double ratio, QWidget *parent = nullptr);
    double ratio() const { return _ratio; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _ratio;
};

// The side page of a file-transfer connection: what the controlling side did with this
// computer's files over it, oldest first.
class FileTransferLogPage : public QWidget {
    Q_OBJECT
public:
    FileTransferLogPage(WindowContext &window, CmFileModel *model, QWidget *parent = nullptr);

    // The texts of each shown row (for tests): file name, then the grey lines.
    QList<QStringList> shownRows() const;
    // The action labels of the rows in order.
    QStringList shownLabels() const;

private:
    void bindTable();
    void rebuild();
    QWidget *iconLabel(const CmFileLog &row);
    QWidget *generateCard(QWidget *content);

    WindowContext &_window;
    QPointer<CmFileModel> _model;
    QPointer<CmFileTable> _table;
    QVBoxLayout *_column;
    QPointer<QWidget> _content;
};
