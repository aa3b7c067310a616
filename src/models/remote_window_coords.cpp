/*
 * Converts the window frame, canvas, cursor offset and remote rectangle to and from JSON, the
 * larger structure delegating to the converters of its parts. Writing has two forms: a JSON
 * object, and a text assembled by hand so that whole numbers keep their fraction. Reading from
 * text first looks for integers in the raw characters, then parses and hands the object to the
 * same field-by-field reader. A missing or wrongly typed number or nested object ends the reading
 * with std::runtime_error, so callers never get a half-filled result.
 */
#include "models/remote_window_coords.h"

#include "models/cursor_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <stdexcept>

namespace {

double real(const QJsonObject &m, const char *key)
{
    // A missing key yields an undefined value, which fails the same test as a wrong type; numeric
    // text such as "5" is not converted and throws too.
    const QJsonValue v = m.value(QLatin1String(key));
    if (!v.isDouble())
        throw std::runtime_error(std::string("\"") + key + "\" is missing or not a number");
    return v.toDouble();
}

QJsonObject object(const QJsonObject &m, const char *key)
{
    // An empty object passes here and fails later, when its first number is read.
    const QJsonValue v = m.value(QLatin1String(key));
    if (!v.isObject())
        throw std::runtime_error(std::string("\"") + key + "\" is missing or not an object");
    return v.toObject();
}

// Writes a number so that it always reads back as a real ("0.0", not "0").
QString realText(double v)
{
    // Seventeen significant digits are enough to read back the identical double. For example, 0
    // becomes "0" and then "0.0", while 1e20 becomes "1e+20" and stays as it is, because the
    // exponent already marks it as a real.
    QString s = QString::number(v, 'g', 17);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

} // namespace

CanvasCoords CanvasCoords::fromCanvasModel(const CanvasModel &m)
{
    // The result is a snapshot by value, so later moves of the canvas do not reach it.
    CanvasCoords c;
    c.x = m.x();
    c.y = m.y();
    c.scale = m.scale();
    c.scrollX = m.scrollX;
    c.scrollY = m.scrollY;
    c.scrollStyle = m.scrollStyle;
    c.size = m.size;
    return c;
}

QJsonObject CanvasCoords::toJson() const
{
    return QJsonObject{{"x", x},
                       {"y", y},
                       {"scale", scale},
                       {"scrollX", scrollX},
                       {"scrollY", scrollY},
                       {"scrollStyle", scrollStyleText(scrollStyle)},
                       {"size", QJsonObject{{"w", size.width()}, {"h", size.height()}}}};
}

CanvasCoords CanvasCoords::fromJson(const QJsonObject &m)
{
    CanvasCoords c;
    c.x = real(m, "x");
    c.y = real(m, "y");
    c.scale = real(m, "scale");
    c.scrollX = real(m, "scrollX");
    c.scrollY = real(m, "scrollY");
    // Unlike the numbers, this field never throws: a missing key, a value that is not text or an
    // unknown word all select scrollbar.
    c.scrollStyle = m.value(QStringLiteral("scrollStyle")).toString() == QLatin1String("scrollauto") ? ScrollStyle::scrollauto : ScrollStyle::scrollbar;
    const QJsonObject s = object(m, "size");
    c.size = QSizeF(real(s, "w"), real(s, "h"));
    return c;
}

CursorCoords CursorCoords::fromCursorModel(const CursorModel &m)
{
    return CursorCoords{m.offset()};
}

QJsonObject CursorCoords::toJson() const
{
    return QJsonObject{{"offset_x", offset.x()}, {"offset_y", offset.y()}};
}

CursorCoords CursorCoords::fromJson(const QJsonObject &m)
{
    return CursorCoords{QPointF(real(m, "offset_x"), real(m, "offset_y"))};
}

QJsonObject RemoteWindowCoords::rectToJson(const QRectF &r)
{
    return QJsonObject{{"l", r.left()}, {"t", r.top()}, {"w", r.width()}, {"h", r.height()}};
}

QRectF RemoteWindowCoords::rectFromJson(const QJsonObject &m)
{
    const double l = real(m, "l"), t = real(m, "t");
    // The rectangle is built from two corners, so the size has to be added to the origin: l=10,
    // t=20, w=300, h=200 gives the corners (10,20) and (310,220).
    return QRectF(QPointF(l, t), QPointF(l + real(m, "w"), t + real(m, "h")));
}

QJsonObject RemoteWindowCoords::toJson() const
{
    return QJsonObject{
        {"canvas", canvas.toJson()}, {"cursor", cursor.toJson()}, {"windowRect", rectToJson(windowRect)}, {"remoteRect", rectToJson(remoteRect)}};
}

QString RemoteWindowCoords::toJsonText() const
{
    // Keys in their documented order; every number a real.
    const QJsonObject c = canvas.toJson();
    auto rect = [](const QRectF &r) {
        return QStringLiteral(R"({"l":%1,"t":%2,"w":%3,"h":%4})").arg(realText(r.left()), realText(r.top()), realText(r.width()), realText(r.height()));
    };
    // The first arg call fills %1 to %9 in one pass; the second then fills the lowest markers
    // left, %10 to %12. Moving a value between the calls shifts the ones after it.
    return QStringLiteral(
               R"({"canvas":{"x":%1,"y":%2,"scale":%3,"scrollX":%4,"scrollY":%5,"scrollStyle":"%6","size":{"w":%7,"h":%8}},"cursor":{"offset_x":%9,"offset_y":%10},"windowRect":%11,"remoteRect":%12})")
        .arg(realText(canvas.x), realText(canvas.y), realText(canvas.scale), realText(canvas.scrollX), realText(canvas.scrollY),
             scrollStyleText(canvas.scrollStyle), realText(canvas.size.width()), realText(canvas.size.height()), realText(cursor.offset.x()))
        .arg(realText(cursor.offset.y()), rect(windowRect), rect(remoteRect));
}

RemoteWindowCoords RemoteWindowCoords::fromJson(const QJsonObject &m)
{
    // relativeOffset is not part of the JSON and keeps its default of (0,0).
    RemoteWindowCoords r;
    r.windowRect = rectFromJson(object(m, "windowRect"));
    r.canvas = CanvasCoords::fromJson(object(m, "canvas"));
    r.cursor = CursorCoords::fromJson(object(m, "cursor"));
    r.remoteRect = rectFromJson(object(m, "remoteRect"));
    return r;
}

RemoteWindowCoords RemoteWindowCoords::fromJsonText(const QString &text)
{
    // A number token right after ':' or '[' or ',' that has neither a fraction nor an exponent
    // is an integer where a real is required.
    static const QRegularExpression integer(QStringLiteral(R"([:\[,]\s*-?\d+\s*[,}\]])"));
    // The digits must run straight up to a comma or closing bracket to match: "x":5, is rejected,
    // while "x":5.0, and "x":5e3, pass. An integer under a key that is not read further on also
    // rejects the text.
    if (integer.match(text).hasMatch())
        throw std::runtime_error("an integer where a real number is expected");
    // Malformed text gives a null document, so it ends in the same exception as valid JSON whose
    // top level is an array.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        throw std::runtime_error("not a JSON object");
    return fromJson(doc.object());
}
