#pragma once

#include <QString>
#include <variant>

class WireValue;

// One item of a session stream: a session event (JSON text, or "close"), a notice that a
// frame of a display is ready, or a notice about a display's texture.
class EventToUI {
public:
    enum class Tag { event = 0, rgba = 1, texture = 2 };

    static EventToUI event(QString json) { return EventToUI(Tag::event, std::move(json), 0, false); }
    static EventToUI rgba(int display) { return EventToUI(Tag::rgba, {}, display, false); }
    static EventToUI texture(int display, bool gpu) { return EventToUI(Tag::texture, {}, display, gpu); }

    // Decodes the wire array [tag, field0] or [tag, field0, field1]; throws DecodeError
    // ("unreachable" for an unknown tag).
    static EventToUI fromWire(const WireValue &value);

    Tag tag() const { return _tag; }
    bool isEvent() const { return _tag == Tag::event; }
    bool isRgba() const { return _tag == Tag::rgba; }
    bool isTexture() const { return _tag == Tag::texture; }
    // The event's JSON text (event items only).
    const QString &json() const { return _json; }
    // The display (rgba and texture items).
    int display() const { return _display; }
    // Whether the display is shown through a GPU texture (texture items).
    bool gpu() const { return _gpu; }

    QString text() const;
    friend bool operator==(const EventToUI &a, const EventToUI &b);

private:
    EventToUI(Tag tag, QString json, int display, bool gpu) : _tag(tag), _json(std::move(json)), _display(display), _gpu(gpu) {}
    Tag _tag;
    QString _json;
    int _display;
    bool _gpu;
};
