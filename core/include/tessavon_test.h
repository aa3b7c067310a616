/*
 * tessavon_test.h - the stand-in core's test interface.
 *
 * Not part of the wire contract: a real core does not have these exports. Tests resolve them
 * from the loaded library by name to drive the stand-in and to read back what it received.
 * Every returned char* is owned by the caller and released with tessavon_test_free.
 */
#ifndef TESSAVON_TEST_H
#define TESSAVON_TEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Post a JSON event text to the open global event streams. app_type selects the streams by
 * the application type they were opened with ("main", "cm", "remote,3", ...); null or ""
 * selects every open stream. Returns the number of streams the event was posted to.
 */
int32_t tessavon_test_post_global_event(const char *app_type, const char *json_event);

/* End (post [2] to) the global event streams selected as above. Returns how many ended. */
int32_t tessavon_test_end_global_streams(const char *app_type);

/*
 * Every operation call received since the last clear, oldest first, as a JSON array of
 * {"op": name, "args": {argument name: value}}. Texts are strings, absent optional texts
 * null, session ids their 36-character text, byte arguments base64, lists arrays.
 */
char *tessavon_test_calls(void);
void tessavon_test_clear_calls(void);

/*
 * The record of calls is kept only when asked for: on=1 starts it (or keeps it), on=0 stops
 * it and drops what it holds. It keeps at most `limit` calls (the newest; limit <= 0: a
 * default of 20000). The environment variable TESSAVON_TEST_RECORD_CALLS=1 starts it at load.
 */
void tessavon_test_record_calls(int32_t on, int32_t limit);

/*
 * The number of calls of each operation since the last clear, as a JSON object of name to
 * count. Counting costs far less than the record (no arguments are kept), so that a program
 * measured at rest is not slowed by its own measurement; it is on only when the environment
 * variable TESSAVON_TEST_COUNT_CALLS=1 is set at load. tessavon_test_clear_calls clears it.
 */
char *tessavon_test_call_counts(void);

/*
 * Make the next calls of an operation answer with a raw message instead of running it:
 * raw_json is the port message (async/stream: e.g. [1,"code","message",null] or [3]) or
 * the sync return (e.g. ["boom", false]) as JSON. times < 0 keeps the override until it is
 * cleared with raw_json null. For a stream the message is posted once per listen.
 */
void tessavon_test_override(const char *op, const char *raw_json, int32_t times);

/* Hold async answers of an operation back (hold=1) until released (hold=0), to test
   callers that are torn down while they wait. Released answers are posted in order. Work
   the stand-in does on a worker for the operation waits as well, and so does the work queued
   behind it on that worker. */
void tessavon_test_hold(const char *op, int32_t hold);
/* One more name is held this way without being an operation: "transfer_before_file" holds
   every transfer before each of its files (after it has listed them), so that a test can
   change the folders under a transfer at that moment. "transfer_kill_point_<n>" holds every
   transfer at the n-th of its steps that leave something on disk (logging "transfer <id>
   parked at kill point <n>"), until it is released or the transfer's session ends, so that a
   test can see what a crash at that moment would leave. */

/* The stand-in's log lines since the last clear, joined with "\n". */
char *tessavon_test_log(void);
void tessavon_test_clear_log(void);

/* Reset everything that is process-wide in memory (overrides, calls, log); files stay. */
void tessavon_test_reset(void);

/*
 * When the frame that a session's display slot holds was handed to the interface: the
 * steady clock (CLOCK_MONOTONIC) in nanoseconds, taken just before the frame notice is
 * posted; 0 when the slot holds no frame. session_id is the 36-character text.
 */
int64_t tessavon_test_frame_offered_ns(const char *session_id, int32_t display);

void tessavon_test_free(char *text);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TESSAVON_TEST_H */
