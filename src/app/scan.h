#pragma once
// Starting the game scan and the store watch's worker: both post their result to the UI thread.
#include "library/scan.h"
#include "sources/store_scan.h"
#include "platform/window.h"

struct App;

// Starts a scan of the stores and the watched folders unless one runs; announced scans tell the
// user what they found even when it is nothing.
void start_scan(App& app, bool announce);
// The worker's body: scans (with scan_stores unless told otherwise), posts ScanFinished (dropped
// when the event loop has ended) and never lets an exception out.
using ScanBody = void (*)(ScanJob& job, ScanResult& result);
void scan_thread(ScanJob job, ScanBody body = scan_stores);
// The store-watch worker's body: posts a digest of the installed store games.
void fingerprint_stores(EventPoster poster);
