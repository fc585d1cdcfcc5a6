#pragma once
// Installed Epic Games Store games, from the launcher's install manifests and its install list.
#include <set>
#include <string>
#include <vector>

#include "library/scan.h"

// The games of the install manifests, in file order.
std::vector<StoreGame> scan_epic_manifests(const IconFolders& icon_folders, const ScanToken& token);
// The games of the install list that the manifests did not give (known_ids: their app names).
std::vector<StoreGame> scan_epic_installed_list(const std::set<std::string>& known_ids, const IconFolders& icon_folders,
                                                const ScanToken& token);
