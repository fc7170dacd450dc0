#pragma once

// How many helper threads Qt's painting may hand its fills to.
//
// Qt's raster painting (Qt 6.4) splits every fill of about a hundred rows or
// more (a tall scroll bar's groove and edges, a tab page's frame, a picture
// drawn scaled) into parts, hands them to the application's global thread
// pool and waits for them. Each hand-off wakes a pool thread, and the painting
// thread sleeps until the last part is done: for a widget's fills, which take
// microseconds, the hand-offs cost more than the work. On a virtual machine,
// where waking a thread is dear, a media-group frame's first page spent a
// third of its GUI thread's time there (the group grid's scroll bars and the
// details' tab frame, about a millisecond each).
//
// Two threads keep a large picture drawn scaled on two cores while a widget's
// fill wakes at most two threads. The program's own work does not use the
// global pool, so that nothing it runs there (a cancel request waiting for the
// network) can hold a paint.

namespace kav {

inline constexpr int kPaintHelperThreads = 2;

// Sets the global thread pool to kPaintHelperThreads threads. Called once the
// application object exists, before its first window.
void KavLimitPaintHelperThreads();

} // namespace kav
