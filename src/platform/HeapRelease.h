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

} // namespace HeapRelease
