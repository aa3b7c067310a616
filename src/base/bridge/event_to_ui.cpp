/*
 * Turns the wire array of a session stream item into one of three tagged values, and gives those
 * values a text form and an equality test. The tag decides which fields count: text() and
 * operator== read just the fields that the tag's factory takes as arguments.
 */
#include "event_to_ui.h"

#include "bridge_calls.h"
#include "wire_value.h"

EventToUI EventToUI::fromWire(const WireValue &v)
{
    // toInt() throws std::bad_variant_access on a value that is not an integer, so the tag's type
    // is checked before the switch.
    if (!v.isList() || v.size() < 2 || !v.at(0).isInt())
        throw bridge::DecodeError("an EventToUI must be an array [tag, field0, ...], got " + v.text().toStdString());
    switch (v.at(0).toInt()) {
    case 0:
        return event(bridge::parseText(v.at(1)));
    case 1:
        return rgba(bridge::parseInt32(v.at(1)));
    case 2:
        return texture(bridge::parseInt32(v.at(1)), bridge::parseBool(v.at(2)));
    default:
        throw bridge::DecodeError("unreachable");
    }
}

QString EventToUI::text() const
{
    switch (_tag) {
    case Tag::event:
        return QStringLiteral("EventToUI.event(field0: %1)").arg(_json);
    case Tag::rgba:
        return QStringLiteral("EventToUI.rgba(field0: %1)").arg(_display);
    case Tag::texture:
        return QStringLiteral("EventToUI.texture(field0: %1, field1: %2)").arg(_display).arg(_gpu ? "true" : "false");
    }
    return {};
}

bool operator==(const EventToUI &a, const EventToUI &b)
{
    if (a._tag != b._tag)
        return false;
    switch (a._tag) {
    case EventToUI::Tag::event:
        return a._json == b._json;
    case EventToUI::Tag::rgba:
        return a._display == b._display;
    case EventToUI::Tag::texture:
        return a._display == b._display && a._gpu == b._gpu;
    }
    return false;
}
