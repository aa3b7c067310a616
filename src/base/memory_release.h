#pragma once

// The peer lists hold tens of thousands of records, and every pull or load replaces them in one
// piece. The C library's allocator keeps what is freed for later use rather than handing it back
// to the system: after a few refreshes the process kept hundreds of megabytes it no longer used.

// Large blocks (list storage, answer and cache texts) get pages of their own, which go back to
// the system when they are freed, instead of the allocator's threshold growing with the largest
// block freed so far. Called once at the start of the program, before other threads run.
void tuneAllocatorForLargeLists();

// Hands the whole pages freed since the last call back to the system. It locks each heap while
// it runs (tens of milliseconds after a large release, a hundred on a loaded machine), and every
// thread that allocates meanwhile waits: call it on a worker, at a quiet moment
// (returnFreedMemorySoon).
void returnFreedPages();
