/*
 * Calls the converters of TessavonPlatform with known values and inspects the C records they
 * return, then feeds hand-built WireValue lists to EventToUI::fromWire. The tests own the records
 * they get back and release them with std::free, the inner array before the record that points to
 * it. The decoding tests do not use the platform: they need just the values and the DecodeError
 * thrown for input that does not fit.
 */
#include "support/fake_core.h"
#include "support/test_support.h"
#include "bridge_calls.h"
#include "event_to_ui.h"
#include "tessavon_platform.h"
#include "tessavon_wire_exports.h"

#include <QApplication>

Q_DECLARE_METATYPE(WireValue)

// How arguments are laid into the core's records, and how session-stream items decode.
class WireEncodingTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TessavonPlatform> _platform;

    // Copies the bytes out, then frees the array and its record, so the pointer must not be used
    // again afterwards. The length comes from len, because the bytes carry no terminator.
    static QByteArray take(wire_uint_8_list *l)
    {
        QByteArray b(reinterpret_cast<const char *>(l->ptr), l->len);
        std::free(l->ptr);
        std::free(l);
        return b;
    }

private slots:
    void init()
    {
        // QtTest runs init() before each test function and each data row, so no call recorded in
        // the fake core carries over.
        fakecore::reset();
        _platform = std::make_unique<TessavonPlatform>(std::make_unique<TessavonWire>(fakecore::lookup()));
    }

    void emptyTextIsAnEmptyListNotNull()
    {
        wire_uint_8_list *l = _platform->apiText(QString());
        QVERIFY(l);
        QCOMPARE(l->len, 0);
        take(l);
    }

    void absentOptionalTextIsNull() { QCOMPARE(_platform->apiOptText(std::nullopt), nullptr); }

    void textIsUtf8WithoutTerminator()
    {
        // The literal is split because a hex escape takes in every hex digit that follows: \x9fe
        // would be read as one escape.
        QCOMPARE(take(_platform->apiText(QStringLiteral("Grüße"))), QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                                               "e"));
        // An optional that is present but empty still gives a record; std::nullopt is what gives a
        // null pointer.
        QCOMPARE(take(_platform->apiOptText(QStringLiteral(""))), QByteArray());
    }

    void sessionIdIsItsSixteenRawBytes()
    {
        const QUuid id = QUuid::fromString(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));
        const QByteArray bytes = take(_platform->apiSessionId(id));
        QCOMPARE(bytes.size(), 16);
        // The bytes stand in the order of the written id. A plain memory copy of a QUuid on a
        // little-endian machine would start with 33221100.
        QCOMPARE(bytes.toHex(), QByteArray("00112233445566778899aabbccddeeff"));
    }

    void stringListHasOneSlotPerText()
    {
        wire_StringList *empty = _platform->apiStringList({});
        QCOMPARE(empty->len, 0);
        std::free(empty->ptr);
        std::free(empty);

        // The null QString in the middle must keep its slot, or the texts after it would move up
        // by one.
        wire_StringList *l = _platform->apiStringList({QStringLiteral("a"), QString(), QStringLiteral("ç")});
        QCOMPARE(l->len, 3);
        QCOMPARE(take(l->ptr[0]), QByteArray("a"));
        QCOMPARE(take(l->ptr[1]), QByteArray());
        QCOMPARE(take(l->ptr[2]), QStringLiteral("ç").toUtf8());
        std::free(l->ptr);
        std::free(l);
    }

    void int32ListCopiesTheValues()
    {
        wire_int_32_list *l = _platform->apiInt32List({-1, 0, 2147483647});
        QCOMPARE(l->len, 3);
        QCOMPARE(l->ptr[0], -1);
        QCOMPARE(l->ptr[2], 2147483647);
        std::free(l->ptr);
        std::free(l);
    }

    void eventToUiDecoding_data()
    {
        QTest::addColumn<WireValue>("wire");
        QTest::addColumn<QString>("text"); // empty: fails
        // The first item is the tag that picks the kind: 0 event, 1 rgba, 2 texture. The rest are
        // that kind's fields.
        QTest::newRow("event") << WireValue(WireValue::List{0, "{\"name\":\"x\"}"}) << "EventToUI.event(field0: {\"name\":\"x\"})";
        QTest::newRow("close") << WireValue(WireValue::List{0, "close"}) << "EventToUI.event(field0: close)";
        QTest::newRow("rgba of display 0") << WireValue(WireValue::List{1, 0}) << "EventToUI.rgba(field0: 0)";
        QTest::newRow("gpu texture of display 1") << WireValue(WireValue::List{2, 1, true}) << "EventToUI.texture(field0: 1, field1: true)";
        QTest::newRow("unknown tag") << WireValue(WireValue::List{3, 0}) << QString();
        QTest::newRow("texture without its flag") << WireValue(WireValue::List{2, 1}) << QString();
        QTest::newRow("not an array") << WireValue("x") << QString();
    }
    void eventToUiDecoding()
    {
        QFETCH(WireValue, wire);
        QFETCH(QString, text);
        try {
            const EventToUI item = EventToUI::fromWire(wire);
            // Decoding succeeded, so a row that expects a failure has to fail here; the catch
            // below handles the opposite case.
            QVERIFY2(!text.isEmpty(), "expected a failure");
            QCOMPARE(item.text(), text);
        } catch (const bridge::DecodeError &e) {
            QVERIFY2(text.isEmpty(), e.what());
        }
    }

    void unknownTagIsUnreachable()
    {
        try {
            EventToUI::fromWire(WireValue(WireValue::List{3, 0}));
            QFAIL("expected a failure");
        } catch (const bridge::DecodeError &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("unreachable"));
        }
    }

    void eventToUiEquality()
    {
        QCOMPARE(EventToUI::event(QStringLiteral("a")), EventToUI::event(QStringLiteral("a")));
        QVERIFY(!(EventToUI::event(QStringLiteral("a")) == EventToUI::event(QStringLiteral("b"))));
        // Both name display 1, so the kind has to take part in the comparison as well as the
        // fields.
        QVERIFY(!(EventToUI::rgba(1) == EventToUI::texture(1, false)));
        QCOMPARE(EventToUI::texture(1, true), EventToUI::texture(1, true));
        QVERIFY(!(EventToUI::texture(1, true) == EventToUI::texture(1, false)));
    }
};

TESSAVON_TEST_MAIN(WireEncodingTest)
#include "wire_encoding_test.moc"
