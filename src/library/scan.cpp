#include "library/scan.h"

#include "core/app.h"
#include "core/events.h"

void start_scan(App&, bool) {}
void merge_scan_result(App& app, ScanResult) { app.scan_token.reset(); }
void fingerprint_stores(EventPoster poster) { post_user_event(poster, StoreFingerprint{0}); }
