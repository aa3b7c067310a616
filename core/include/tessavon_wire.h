/*
 * tessavon_wire.h - the contract between the Tessavon desktop interface and a native core.
 *
 * This header is all a core needs in order to be loaded by the interface. It is plain C
 * (C99) and depends on nothing but <stdbool.h> and <stdint.h>.
 *
 * 1. Exports
 *
 *    A core is a shared library (libtessavon.so on Linux) exporting, with C linkage:
 *      - one export "wire_<name>" per operation listed in tessavon_operations.txt (277),
 *      - the five support exports declared below,
 *      - session_get_rgba, declared below.
 *
 *    The signature of an operation export follows from its kind and argument types:
 *      async, stream:  void wire_<name>(int64_t port_, A1, ..., An);
 *      sync:           WireSyncReturn *wire_<name>(A1, ..., An);
 *    with, per argument type of the table:
 *      text, opt_text, session_id, bytes  -> struct wire_uint_8_list *
 *      string_list                        -> struct wire_StringList *
 *      int32_list                         -> struct wire_int_32_list *
 *      bool -> bool, int32 -> int32_t, size -> uintptr_t, u64 -> uint64_t
 *
 *    Argument encodings:
 *      text        the UTF-8 bytes, no terminator; the empty text is a list of length 0
 *                  (never a null pointer);
 *      opt_text    a null pointer when absent, else as text;
 *      session_id  exactly 16 bytes: the UUID in its standard (big-endian) byte order;
 *      bytes       the bytes as they are;
 *      string_list one slot per text, each slot a wire_uint_8_list holding that text.
 *    The interface allocates argument records only through the core's own allocating
 *    exports (new_uint_8_list_0 and friends) and never frees them: from the moment an
 *    export is called, the core owns every record passed to it.
 *
 * 2. Answers
 *
 *    An async operation answers exactly once by posting a message to the port it was given.
 *    A stream operation posts any number of items and ends with [2]; when a post returns
 *    false the port was closed by the interface (the listener went away) and the core should
 *    stop posting to it. A sync operation returns a WireSyncReturn that the interface hands
 *    back to free_WireSyncReturn after reading it.
 *
 *    Port messages are arrays:
 *      [0, payload]                  success (async result or one stream item)
 *      [1, code, message, details]   failure; code and message are strings, details any value
 *      [2]                           end of stream
 *    A WireSyncReturn is the array [payload, success]: success is a bool; when it is false
 *    the payload is a string describing the failure.
 *
 *    Payloads by result type: void - anything (ignored); text - string; opt_text - string or
 *    null; bool; opt_bool - bool or null; double; int32, int64, size - int32 or int64;
 *    string_list - array of strings; opt_int32_list - int32 array, array of integers, or null;
 *    stream item text - string; stream item event_to_ui - [0, json-string] (a session
 *    event, or the string "close"), [1, display] (a frame of the display is ready) or
 *    [2, display, gpu] (the display's texture changed; gpu is a bool).
 *
 * 3. Threads
 *
 *    The post entry may be called from any thread, concurrently. The interface delivers
 *    messages of one port to its event loop in the order in which the posts were made.
 *    Every other export is called on an interface thread.
 *
 * 4. File names
 *
 *    A file name is the bytes the file system holds; the texts that carry names and paths
 *    (listings, job events, the paths the interface sends back) are UTF-8. A name that is
 *    valid UTF-8 travels as it is. A byte that is not part of valid UTF-8 travels as one
 *    character of the private-use block U+EF80..U+EFFF (byte 0x80 + n as U+EF80 + n), and a
 *    valid character of that block in a name travels byte by byte the same way, so that every
 *    name has a text of its own and the text leads back to exactly that name.
 */
#ifndef TESSAVON_WIRE_H
#define TESSAVON_WIRE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Argument records. The first field of each is the data pointer. ---- */

typedef struct wire_uint_8_list {
    uint8_t *ptr; /* storage for len bytes, owned by the record */
    int32_t len;
} wire_uint_8_list;

typedef struct wire_StringList {
    struct wire_uint_8_list **ptr; /* len slots, each filled by the interface */
    int32_t len;
} wire_StringList;

typedef struct wire_int_32_list {
    int32_t *ptr; /* storage for len values */
    int32_t len;
} wire_int_32_list;

/* ---- Message objects: what a core posts to a port and returns from sync calls. ---- */

typedef enum TessavonObjectType {
    TESSAVON_OBJECT_NULL = 0,
    TESSAVON_OBJECT_BOOL = 1,
    TESSAVON_OBJECT_INT32 = 2,
    TESSAVON_OBJECT_INT64 = 3,
    TESSAVON_OBJECT_DOUBLE = 4,
    TESSAVON_OBJECT_STRING = 5,      /* zero-terminated UTF-8 */
    TESSAVON_OBJECT_ARRAY = 6,       /* of pointers to message objects */
    TESSAVON_OBJECT_UINT8_ARRAY = 7, /* raw bytes */
    TESSAVON_OBJECT_INT32_ARRAY = 8  /* 32-bit integers */
} TessavonObjectType;

typedef struct TessavonObject {
    int32_t type; /* a TessavonObjectType */
    union {
        bool as_bool;
        int32_t as_int32;
        int64_t as_int64;
        double as_double;
        const char *as_string;
        struct {
            intptr_t length;
            struct TessavonObject **values;
        } as_array;
        struct {
            intptr_t length;
            const uint8_t *values;
        } as_uint8_array;
        struct {
            intptr_t length;
            const int32_t *values;
        } as_int32_array;
    } value;
} TessavonObject;

/* The result of a sync operation: a message object holding [payload, success]. */
typedef TessavonObject WireSyncReturn;

/*
 * The post entry. The interface registers it once per window through
 * store_runtime_post_cobject. It copies the message before it returns, so the caller keeps
 * ownership of the object and may free it right after. It returns false when the port is
 * unknown or closed (the message is then dropped).
 */
typedef bool (*TessavonPostObjectFn)(int64_t port_id, TessavonObject *message);

/* ---- Support exports ---- */

/* Allocate argument records of len elements (zero-filled), owned by the core once passed. */
wire_uint_8_list *new_uint_8_list_0(int32_t len);
wire_StringList *new_StringList_0(int32_t len);
wire_int_32_list *new_int_32_list_0(int32_t len);

/* Release a WireSyncReturn returned by a sync operation (and everything it holds). */
void free_WireSyncReturn(WireSyncReturn *value);

/* Receive the post entry. Called once per window; later calls may repeat the same entry. */
void store_runtime_post_cobject(TessavonPostObjectFn post);

/*
 * The pixels of the current frame of a display of a session, without copying: RGBA, 4 bytes
 * a pixel, as many bytes as wire_session_get_rgba_size answered. session_id is the session's
 * UUID as 36-character text with hyphens, zero-terminated. Returns a null pointer when the
 * core holds no frame for the display. The bytes stay valid until wire_session_next_rgba is
 * called for that display.
 */
const uint8_t *session_get_rgba(const char *session_id, int32_t display);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TESSAVON_WIRE_H */
