/*
 * Builds the inside of a message box from a type string, a title and a text: a painted icon, a
 * selectable title and a body in which web addresses can be clicked. msgboxContent joins the
 * parts. The type alone decides icon and colour, through two separate tests of the same string.
 * The body is translated first, then cut into runs of plain text and links, and the runs decide
 * between a plain label and a rich one. A click on a link goes through openExternalLink, which
 * checks the address before the browser gets it.
 */
#include "widgets/controls/msgbox_content.h"

#include "foundation/my_theme.h"
#include "foundation/translate.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Paints its icon from shapes laid out on a 24 x 24 grid, so no picture has to be loaded. Kind and
// colour are fixed at construction.
class MsgboxIconView : public QWidget {
public:
    MsgboxIconView(MsgboxIconKind kind, QColor color, QWidget *parent) : QWidget(parent), _kind(kind), _color(color)
    {
        setObjectName(QStringLiteral("msgboxIcon"));
        setFixedSize(50, 50);
    }
    MsgboxIconKind kind() const { return _kind; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One grid unit becomes 50 / 24, about 2.08 pixels. Pen widths are scaled too, so the 2.0
        // pen comes out about 4.2 pixels wide.
        p.scale(width() / 24.0, height() / 24.0);
        QPen pen(_color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (_kind) {
        case MsgboxIconKind::cancel:
            // Without a pen the disc fills exactly its 20 unit rectangle, which leaves a margin of
            // 2 units on each side; an outline would make it larger.
            p.setPen(Qt::NoPen);
            p.setBrush(_color);
            p.drawEllipse(QRectF(2, 2, 20, 20));
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
            p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
            break;
        case MsgboxIconKind::checkCircle:
            p.setPen(Qt::NoPen);
            p.setBrush(_color);
            p.drawEllipse(QRectF(2, 2, 20, 20));
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(7.5, 12.3), QPointF(10.6, 15.3), QPointF(16.5, 9)}));
            break;
        case MsgboxIconKind::info:
            p.setPen(Qt::NoPen);
            p.setBrush(_color);
            p.drawEllipse(QRectF(2, 2, 20, 20));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(11, 6.5, 2, 2));
            p.drawRoundedRect(QRectF(11, 10, 2, 7.5), 1, 1);
            break;
        case MsgboxIconKind::hourglass: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(6, 3), QPointF(18, 3));
            p.drawLine(QPointF(6, 21), QPointF(18, 21));
            // Two funnels in one path, meeting at (12, 12). The second moveTo starts a new
            // subpath, so no line joins the upper edge to the lower one.
            QPainterPath glass;
            glass.moveTo(7, 3);
            glass.cubicTo(7, 9, 11, 10, 12, 12);
            glass.cubicTo(13, 10, 17, 9, 17, 3);
            glass.moveTo(7, 21);
            glass.cubicTo(7, 15, 11, 14, 12, 12);
            glass.cubicTo(13, 14, 17, 15, 17, 21);
            p.drawPath(glass);
            p.setPen(Qt::NoPen);
            p.setBrush(_color);
            p.drawPolygon(QPolygonF({QPointF(9, 19.5), QPointF(15, 19.5), QPointF(12, 16)}));
            break;
        }
        case MsgboxIconKind::adminPanel: {
            // Runs from the top point down the right side to (12, 22) and up the left side;
            // closeSubpath adds the last edge from (4, 5.5) back to the top.
            QPainterPath shield;
            shield.moveTo(12, 2);
            shield.lineTo(20, 5.5);
            shield.cubicTo(20, 13, 17, 19, 12, 22);
            shield.cubicTo(7, 19, 4, 13, 4, 5.5);
            shield.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(_color);
            p.drawPath(shield);
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(10, 7.5, 4, 4));
            p.drawRoundedRect(QRectF(8.5, 12.5, 7, 4), 2, 2);
            break;
        }
        // msgboxIcon makes no view for this kind; the case keeps the switch complete.
        case MsgboxIconKind::none:
            break;
        }
    }

private:
    MsgboxIconKind _kind;
    QColor _color;
};

QLabel *plainLabel(const QString &text, int pixelSize)
{
    auto *label = new QLabel(text);
    // A QLabel left to itself guesses whether its text is markup; the fixed format shows tags in a
    // title as characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(MyTheme::font(pixelSize));
    label->setCursor(Qt::IBeamCursor);
    return label;
}

} // namespace

// The tests run in order and a later match replaces an earlier one, so their order is part of the
// result: a type holding both "error" and "info" ends as info. A type that matches nothing, such
// as "input-password", has no icon.
MsgboxIconKind msgboxIconKind(const QString &type)
{
    MsgboxIconKind kind = MsgboxIconKind::none;
    if (type.contains(QLatin1String("error")) || type == QLatin1String("re-input-password"))
        kind = MsgboxIconKind::cancel;
    if (type == QLatin1String("wait-uac") || type == QLatin1String("wait-remote-accept-nook"))
        kind = MsgboxIconKind::hourglass;
    else if (type.contains(QLatin1String("success")))
        kind = MsgboxIconKind::checkCircle;
    if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated"))
        kind = MsgboxIconKind::adminPanel;
    if (type.contains(QLatin1String("info")))
        kind = MsgboxIconKind::info;
    return kind;
}

// Here the first match wins, the reverse of msgboxIconKind. The password types are compared whole,
// so "re-input-password" is not caught by the first test and gets the error colour. Every type has
// a colour, even one without an icon.
QColor msgboxColor(const QString &type)
{
    if (type == QLatin1String("input-password") || type == QLatin1String("custom-os-password"))
        return QColor::fromRgba(0xFFAD448E);
    if (type.contains(QLatin1String("success")))
        return QColor::fromRgba(0xFF32BEA6);
    if (type.contains(QLatin1String("error")) || type == QLatin1String("re-input-password"))
        return QColor::fromRgba(0xFFE04F5F);
    return QColor::fromRgba(0xFF2C8CFF);
}

QWidget *msgboxIcon(const QString &type, QWidget *parent)
{
    const MsgboxIconKind kind = msgboxIconKind(type);
    if (kind == MsgboxIconKind::none)
        return nullptr;
    auto *icon = new MsgboxIconView(kind, msgboxColor(type), parent);
    // The view class is local to this source, so the property is how outside code can read which
    // icon was chosen.
    icon->setProperty("iconKind", int(kind));
    return icon;
}

// The pieces are looked up one by one because a message can join a fixed phrase with a variable
// detail, and the joined text as a whole would then have no translation of its own.
QString translateMsgboxText(WindowContext &context, const QString &text)
{
    static const QString separator = QStringLiteral(": ");
    if (text.startsWith(QLatin1String("Failed")) && text.indexOf(separator) > 0) {
        // "Failed to open: no access" is looked up as "Failed to open" and "no access", then
        // joined again with the same separator.
        QStringList parts = text.split(separator);
        for (QString &part : parts)
            part = translate(context, part);
        return parts.join(separator);
    }
    const QStringList words = text.split(u' ');
    if (words.size() > 1 && words.first().endsWith(QLatin1String("_tip"))) {
        const QString first = translate(context, words.first());
        // The + 1 skips the space after the key: for "a_tip more text" the key has 5 characters
        // and the rest starts at 6. The rest is looked up as one text, not word by word.
        return first + u' ' + translate(context, text.mid(words.first().size() + 1));
    }
    return translate(context, text);
}

// Walks the matches from left to right. The runs put together give back the text exactly, spaces
// and line breaks included; an empty text gives an empty list.
QList<DialogTextRun> splitDialogText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("(https?://[^\\s]+)"));
    QList<DialogTextRun> runs;
    qsizetype at = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // Text between the last link and this one. Nothing is added when a link stands at the very
        // start, so no run is empty.
        if (match.capturedStart() > at)
            runs.append({text.mid(at, match.capturedStart() - at), false});
        runs.append({match.captured(), true});
        at = match.capturedEnd();
    }
    if (at < text.size())
        runs.append({text.mid(at), false});
    return runs;
}

// The pattern in splitDialogText takes everything up to the next white space, so a full stop that
// ends the sentence is part of the shown link. It stays visible but is cut from the address.
QString linkTarget(const QString &shownLink)
{
    static const QRegularExpression trailing(QStringLiteral("[.,;!?]+$"));
    QString target = shownLink;
    target.remove(trailing);
    return target;
}

// Also returns false when the desktop could not hand the address on, so true means more than a
// passed check.
bool openExternalLink(const QString &address)
{
    // Strict mode makes a malformed address invalid where the default mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

namespace {
// A wrapping label asks for little width; this one prefers a comfortable line for a long
// text, and still narrows down when the window is small.
class ReadableLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setPreferredWidth(int width)
    {
        _preferredWidth = width;
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        if (_preferredWidth <= 0)
            return QLabel::sizeHint();
        // The height has to be that of the text wrapped at the preferred width; otherwise the
        // layout would reserve room for a different number of lines.
        return {_preferredWidth, heightForWidth(_preferredWidth)};
    }

private:
    int _preferredWidth = 0;
};

// The label must be a ReadableLabel, as the cast is unchecked, and must already have its font, as
// the text is measured with it. A text 200 pixels wide asks for 204, one of 900 asks for 380 and
// wraps.
void preferReadableWidth(QLabel *label, const QString &plain)
{
    const int natural = label->fontMetrics().horizontalAdvance(plain) + 4;
    static_cast<ReadableLabel *>(label)->setPreferredWidth(std::min(natural, 380));
}
} // namespace

QWidget *createDialogContent(const QString &text, QWidget *parent)
{
    const QList<DialogTextRun> runs = splitDialogText(text);
    const bool hasLink = std::any_of(runs.begin(), runs.end(), [](const DialogTextRun &run) { return run.link; });
    // Without links the text goes into a plain label and no markup is built at all. An empty text
    // ends here too, since it has no runs.
    if (!hasLink) {
        auto *label = new ReadableLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setFont(MyTheme::font(15));
        label->setCursor(Qt::IBeamCursor);
        label->setObjectName(QStringLiteral("dialogContent"));
        label->setParent(parent);
        preferReadableWidth(label, text);
        return label;
    }
    // Rich text made by us: every run is escaped, so nothing of the text acts as markup.
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    for (const DialogTextRun &run : runs) {
        if (!run.link) {
            html += run.text.toHtmlEscaped();
            continue;
        }
        // Both values go into one arg call, which replaces the markers in a single pass. With two
        // chained calls, a "%2" inside an address would be taken for the second marker. Escaping
        // also covers quotes, which would otherwise end the href early.
        html += QStringLiteral("<a href=\"%1\" style=\"color: #2196F3; text-decoration: underline;\">%2</a>")
                    .arg(linkTarget(run.text).toHtmlEscaped(), run.text.toHtmlEscaped());
    }
    html += QStringLiteral("</span>");
    auto *label = new ReadableLabel(parent);
    label->setObjectName(QStringLiteral("dialogContent"));
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(true);
    label->setFont(MyTheme::font(15));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Keeps QLabel from opening links itself, so a click arrives as linkActivated and passes the
    // checks of openExternalLink.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString &link) { openExternalLink(link); });
    // Measures the original text, not the html, whose tags would count as width.
    preferReadableWidth(label, text);
    return label;
}

QWidget *msgboxContent(WindowContext &context, const QString &type, const QString &title, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("msgboxContent"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The icon is made without a parent; adding it to the row, which is already installed on the
    // box, gives it one. Without an icon the row starts with the text and has no gap.
    if (QWidget *icon = msgboxIcon(type))
        row->addWidget(icon, 0, Qt::AlignTop);
    // Not yet attached to a widget: the labels put into it get the box as their parent when
    // addLayout joins the column to the row.
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *titleLabel = plainLabel(translate(context, title), 21);
    titleLabel->setObjectName(QStringLiteral("msgboxTitle"));
    column->addWidget(titleLabel);
    column->addWidget(createDialogContent(translateMsgboxText(context, text)));
    // Takes up spare height, so title and text stay at the top beside the icon.
    column->addStretch(1);
    row->addLayout(column, 1);
    return box;
}
