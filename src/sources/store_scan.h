#pragma once
// The scan proper, run on the scan worker: the store steps, each inside its own failure guard,
// then the watched games folders, their new records and the missing library games.
#include <string>
#include <string_view>

#include "library/scan.h"

// Fills all four fields of the result. A failure inside one store step is logged and that step
// contributes nothing; any other failure escapes to the caller with the result holding what was
// stored before it.
void scan_stores(ScanJob& job, ScanResult& result);

// The main program of a store game's install folder, or empty text; a folder whose program the
// library already knows is not walked.
std::string find_store_game_exe(const IconFolders& icon_folders, const ScanToken& token, std::string_view folder);
