/*
 * Shows the file actions in the model's current job table as a column of cards, or one "No
 * transfers in progress" card when the table is missing or empty. bindTable ties the page to the
 * table of the moment, and rebuild deletes the old content and makes it again from the table's
 * rows, so speed and progress are not updated in place. A change in the table, a switch to another
 * table and a language change all end in rebuild. shownRows and shownLabels read the result back
 * from the widget tree by object name, so the names given while building must stay the same as
 * those searched for.
 */
#include "pages/file_transfer_log_page.h"

#include "foundation/my_theme.h"
#include "foundation/text_format.h"
#include "foundation/translate.h"
#include "widgets/cm/cm_icons.h"
#include "widgets/controls/language_follow.h"
#include "models/session/cm_file_model.h"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTransform>
#include <QVBoxLayout>

namespace {
constexpr QRgb kLogAccent = 0xFF0071FF;
constexpr int kActionColumnWidth = 50;

// The label under an action's picture: wrapped by words, never inside one. It is as wide as its
// longest word, at least the column's width (a German "Empfangen" is wider than the column), also
// after its text changed with the language.
class ActionLabel : public QLabel {
public:
    // No width is kept here: the size hints measure text() each time they are asked, so they
    // follow a later setText.
    ActionLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}
    QSize sizeHint() const override { return {wordWidth(), heightForWidth(wordWidth())}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int wordWidth() const
    {
        // For "Create Folder" the two words are measured apart and the wider one counts, so the
        // label wraps into two lines. Short words give the column's 50 pixels. The 2 extra pixels
        // are a little slack, so that a word exactly as wide as the label still fits.
        int widest = kActionColumnWidth;
        for (const QString &word : text().split(u' ', Qt::SkipEmptyParts))
            widest = std::max(widest, fontMetrics().horizontalAdvance(word) + 2);
        return widest;
    }
};

// Makes one detail line below the file name. The object name is what shownRows collects, and plain
// text keeps characters such as "<" in a translated or computed text from being read as markup.
QLabel *greyLine(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("logDetail"));
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: #949494; font-size: 12px;"));
    return l;
}
} // namespace

// The ratio is clamped here, once, so painting and text() can rely on 0 to 1 even when more bytes
// are reported finished than the total, for example 120 of 100.
TransferProgressBar::TransferProgressBar(double ratio, QWidget *parent) : QWidget(parent), _ratio(qBound(0.0, ratio, 1.0))
{
    setObjectName(QStringLiteral("transferProgress"));
    setFixedHeight(30);
}

QString TransferProgressBar::text() const
{
    // Rounded to the nearest whole per cent: 0.456 gives "46%", and from 0.995 on it already reads
    // "100%".
    return QString::number(qRound(_ratio * 100)) + QStringLiteral("%");
}

void TransferProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 15, 15);
    p.fillPath(track, MyTheme::current().hover);
    // The clip gives the square-edged fill the rounded ends of the track. At a ratio of 0.5 and a
    // width of 200 the left 100 pixels turn blue. restore() lifts the clip again before the text
    // is drawn over both colours.
    p.save();
    p.setClipPath(track);
    p.fillRect(QRectF(0, 0, width() * _ratio, height()), QColor::fromRgba(kLogAccent));
    p.restore();
    p.setPen(MyTheme::current().text);
    p.drawText(rect(), Qt::AlignCenter, text());
}

FileTransferLogPage::FileTransferLogPage(WindowContext &window, CmFileModel *model, QWidget *parent)
    : QWidget(parent), _window(window), _model(model), _column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("fileTransferLogPage"));
    _column->setContentsMargins(12, 12, 12, 12);
    // A null model is allowed: the page then stays on its empty card.
    if (model)
        connect(model, &CmFileModel::currentJobTableChanged, this, &FileTransferLogPage::bindTable);
    bindTable();
    // Built anew in another language: the columns take the width of the new words.
    followLanguage(this, [this, built = false]() mutable {
        // After the switch has walked the window's widgets (the rows among them).
        if (std::exchange(built, true))
            QMetaObject::invokeMethod(this, &FileTransferLogPage::rebuild, Qt::QueuedConnection);
    });
}

// Moves the page's subscription from the old table to the model's current one. It runs once from
// the constructor and again whenever the model reports another table.
void FileTransferLogPage::bindTable()
{
    // Without this the old table would go on triggering rebuilds, and binding the same table twice
    // would rebuild twice per change. The pointer is null if the old table has been deleted, and
    // then there is nothing to disconnect.
    if (_table)
        disconnect(_table, nullptr, this, nullptr);
    _table = _model ? _model->currentJobTable() : nullptr;
    if (_table)
        connect(_table, &CmFileTable::changed, this, &FileTransferLogPage::rebuild);
    // Also needed without a table, because rebuild is what puts up the empty card.
    rebuild();
}

// Wraps content in a rounded card and takes it over as a child. The card itself has no parent yet,
// so the caller must add it to a layout, which then owns it.
QWidget *FileTransferLogPage::generateCard(QWidget *content)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("logCard"));
    // The "#logCard" selector limits background and radius to the frame; a bare rule would also be
    // inherited by the labels inside.
    card->setStyleSheet(QStringLiteral("#logCard { background: %1; border-radius: 15px; }").arg(MyTheme::current().card.name()));
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(content);
    return card;
}

// Builds the left column of a row, a picture over its action's name. For an action of none both
// strings stay empty and the box has no children, but it keeps the column's width so that the file
// names still line up.
QWidget *FileTransferLogPage::iconLabel(const CmFileLog &row)
{
    auto *box = new QWidget;
    // As wide as the longest word of its label, at least the column's width.
    box->setMinimumWidth(kActionColumnWidth);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    const QColor color = MyTheme::tabbar().labelSelectedColor;
    QString icon;
    QString label;
    bool turned = false;
    switch (row.action) {
    case CmFileAction::none:
        break;
    case CmFileAction::remoteToLocal:
        icon = QStringLiteral("arrow");
        label = QStringLiteral("Send");
        break;
    case CmFileAction::localToRemote:
        icon = QStringLiteral("arrow");
        label = QStringLiteral("Receive");
        turned = true;
        break;
    case CmFileAction::remove:
        icon = QStringLiteral("delete");
        label = QStringLiteral("Delete");
        break;
    case CmFileAction::createDir:
        icon = QStringLiteral("create_folder");
        label = QStringLiteral("Create Folder");
        break;
    case CmFileAction::rename:
        icon = QStringLiteral("file_move");
        label = QStringLiteral("Rename");
        break;
    }
    if (!icon.isEmpty()) {
        auto *pic = new QLabel(box);
        QPixmap pm = cmPixmap(icon, color, 24);
        // Both directions share one arrow picture; the one for "Receive" is turned half a turn.
        if (turned)
            pm = pm.transformed(QTransform().rotate(180));
        pic->setPixmap(pm);
        pic->setAlignment(Qt::AlignCenter);
        col->addWidget(pic);
        auto *text = new ActionLabel(translate(_window, label), box);
        text->setObjectName(QStringLiteral("logActionLabel"));
        text->setAlignment(Qt::AlignCenter);
        // Wrapping must be on for ActionLabel's width to work: the label is only as wide as its
        // longest word, so further words need lines of their own.
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(color.name()));
        col->addWidget(text);
    }
    return box;
}

// Each entry holds the file name, then the grey lines in the order they were added, then the
// percentage if the row has a bar. The empty card has no "logRow", so it gives an empty list.
QList<QStringList> FileTransferLogPage::shownRows() const
{
    QList<QStringList> out;
    if (!_content)
        return out;
    for (QWidget *row : _content->findChildren<QWidget *>(QStringLiteral("logRow"))) {
        QStringList texts;
        if (auto *name = row->findChild<QLabel *>(QStringLiteral("logFileName")))
            texts << name->text();
        for (QLabel *l : row->findChildren<QLabel *>(QStringLiteral("logDetail")))
            texts << l->text();
        if (auto *bar = row->findChild<TransferProgressBar *>())
            texts << bar->text();
        out << texts;
    }
    return out;
}

QStringList FileTransferLogPage::shownLabels() const
{
    QStringList out;
    if (!_content)
        return out;
    for (QWidget *row : _content->findChildren<QWidget *>(QStringLiteral("logRow"))) {
        auto *l = row->findChild<QLabel *>(QStringLiteral("logActionLabel"));
        // A row without an action adds an empty string, so that index i here is the same row as
        // index i in shownRows.
        out << (l ? l->text() : QString());
    }
    return out;
}

void FileTransferLogPage::rebuild()
{
    // Deletes the whole former content with its children at once; the guarded pointer turns null
    // by itself, so the first call, with no content yet, is harmless.
    delete _content.data();
    const QList<CmFileLog> rows = _table ? _table->rows : QList<CmFileLog>();
    if (rows.isEmpty()) {
        auto *inner = new QWidget;
        auto *col = new QVBoxLayout(inner);
        col->addStretch(1);
        auto *pic = new QLabel(inner);
        pic->setPixmap(cmPixmap(QStringLiteral("transfer"), MyTheme::tabbar().labelSelectedColor, 40));
        pic->setAlignment(Qt::AlignCenter);
        col->addWidget(pic);
        col->addSpacing(10);
        auto *text = new QLabel(translate(_window, QStringLiteral("No transfers in progress")), inner);
        text->setObjectName(QStringLiteral("noTransfers"));
        text->setAlignment(Qt::AlignCenter);
        // A font sized in pixels reports a point size of -1, so the enlargement by a fifth is done
        // in whichever unit is set: 10 points become 12, 13 pixels become 16.
        QFont f = text->font();
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * 1.2);
        else
            f.setPixelSize(qRound(f.pixelSize() * 1.2));
        text->setFont(f);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::tabbar().labelSelectedColor.name()));
        col->addWidget(text);
        col->addStretch(1);
        _content = generateCard(inner);
        _column->addWidget(_content);
        // On a page that is already visible, the layout would show a new widget only on a later
        // turn of the event loop; this shows it now.
        _content->show();
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("logList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(5);
    for (const CmFileLog &row : rows) {
        auto *inner = new QWidget;
        inner->setObjectName(QStringLiteral("logRow"));
        auto *h = new QHBoxLayout(inner);
        h->setContentsMargins(15, 10, 15, 10);
        h->setSpacing(16);
        h->addWidget(iconLabel(row), 0, Qt::AlignVCenter);
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        auto *name = new QLabel(row.fileName, inner);
        name->setObjectName(QStringLiteral("logFileName"));
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        // The name's own width is ignored, so a long file name takes the space that is left
        // instead of widening the row, which could not be scrolled sideways.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setContentsMargins(0, 10, 0, 10);
        col->addWidget(name);
        const bool running = row.state == JobState::inProgress;
        // Actions without a size, where totalSize is 0, get neither this line nor the speed and
        // the bar.
        if (row.totalSize > 0)
            col->addWidget(greyLine(translate(_window, QStringLiteral("Total")) + QLatin1Char(' ') + readableFileSize(double(row.totalSize)), inner));
        if (row.totalSize > 0 && running)
            col->addWidget(
                greyLine(translate(_window, QStringLiteral("Speed")) + QLatin1Char(' ') + readableFileSize(row.speed) + QStringLiteral("/s"), inner));
        // A transfer that is not running shows its state as text instead of speed and bar. Other
        // actions, such as a rename, get no state line at all.
        if ((row.action == CmFileAction::remoteToLocal || row.action == CmFileAction::localToRemote) && !running)
            col->addWidget(greyLine(row.display(_window), inner));
        if (row.totalSize > 0 && running) {
            col->addSpacing(15);
            // totalSize is above 0 here, so the division is defined: 30 of 120 bytes give 0.25 and
            // the text "25%".
            col->addWidget(new TransferProgressBar(double(row.finishedSize) / double(row.totalSize), inner));
            col->addSpacing(15);
        }
        h->addLayout(col, 1);
        listLayout->addWidget(generateCard(inner));
    }
    // Takes up the spare height, so that a few cards stay at the top instead of being spread over
    // the page.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    _content = scroll;
    _column->addWidget(_content);
    _content->show();
}
