#pragma once

// Gives the heap's free memory back to the system. The allocator keeps what large, short-lived
// buffers (a task's long result, a closed grid's pictures) leave behind; without this the program's
// resident memory stays at its highest point for good. Main thread only.
namespace HeapRelease {

// Once the current turn of the event loop has ended, so that what it still holds is freed by then;
// several requests in one turn give one release.
void releaseSoon();
// At once.
void releaseNow();
// How many releases were done in this process (tests).
int releaseCount();
// Before any thread starts: all threads share two arenas. Each thread would otherwise get an arena
// of its own (the icon decoders one per core), whose free pages at its top the allocator keeps for
// good, after the thread has ended too.
void limitArenas();

} // namespace HeapRelease
