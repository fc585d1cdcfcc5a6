#pragma once
// The merge of a finished scan into the library, on the UI thread.
#include <vector>

#include "library/scan.h"
#include "screens/home.h"

struct App;

// The UI thread's handling of a finished scan: merges it into the library. The Home row is rebuilt
// in tile_room when it has more room than the row has now.
void merge_scan_result(App& app, ScanResult result, std::vector<HomeTile> tile_room = {});
