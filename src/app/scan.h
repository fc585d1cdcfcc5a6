#pragma once
// Starting the game scan and the store watch's worker: both post their result to the UI thread.
#include <cstddef>
#include <functional>

#include "library/scan.h"
#include "sources/store_scan.h"
#include "platform/window.h"

struct App;

// Starts a scan of the stores and the watched folders unless one runs; announced scans tell the
// user what they found even when it is nothing.
void start_scan(App& app, bool announce);
// The worker's body: scans (with scan_stores unless told otherwise), posts ScanFinished (dropped
// when the event loop has ended) and never lets an exception out. With the result comes room for
// the Home row when the merge makes it longer than the row_room tiles it had room for.
using ScanBody = std::function<void(ScanJob& job, ScanResult& result)>;
void scan_thread(ScanJob job, ScanBody body = scan_stores, size_t row_room = 0);
// A scan's result whose merge was worked out against a library that has changed since: worked out
// again on a worker against the library as it is now, and posted as the scan's result again (the
// scan counts as running until it is merged). False, with the result left as it was, when no
// worker can start.
bool prepare_merge_again(App& app, ScanResult& result);
// The store-watch worker's body: posts a digest of the installed store games.
void fingerprint_stores(EventPoster poster);
