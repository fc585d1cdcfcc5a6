#pragma once
// The merge of a finished scan into the library, on the UI thread.
#include "library/scan.h"

struct App;

// The UI thread's handling of a finished scan: merges it into the library.
void merge_scan_result(App& app, ScanResult result);
