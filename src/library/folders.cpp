#include "library/folders.h"

// The games-folder walk is not built yet: until then the watched folders propose nothing and no
// install folder yields a main program.
FolderScan scan_games_folders(const std::vector<std::string>&, const StopCheck&) { return {}; }

MainExePick pick_main_exe(const std::string&, const StopCheck&) { return {}; }
