#include "sources/epic.h"

// Epic discovery is not built yet: the scan calls these steps in their place and finds no Epic
// games until then.
std::vector<StoreGame> scan_epic_manifests(const IconFolders&, const ScanToken&) { return {}; }

std::vector<StoreGame> scan_epic_installed_list(const std::set<std::string>&, const IconFolders&, const ScanToken&) {
    return {};
}
