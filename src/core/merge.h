#pragma once
// The merge of a finished scan into the library, on the UI thread. Its entry point,
// merge_scan_result, is declared with the scan it finishes (library/scan.h), where the event
// handling finds it.
#include "library/scan.h"
