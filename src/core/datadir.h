#pragma once
// The data folder, where everything the launcher keeps between runs lives.
#include <expected>
#include <string>
#include <string_view>

#include "platform/fs.h"

// USERPROFILE when it exists (even empty), else HOME, else ".".
std::string home_folder();
// The data folder, fixed at first use: URVO_DATA_DIR when set and not empty, else
// <home>\.urvo_launcher.
const std::string& data_dir();
// A place in the data folder (relative, as "covers\x.png") as the launcher stores paths in
// config.json and profiles.db: in the program's one form, whatever form the data folder came in
// (HOME is a host path).
std::string stored_data_path(std::string_view relative);
// What data_dir computes from the environment on its first use.
std::string data_dir_from_env();
// The folder of the launcher's former name, <home>\.tolvek_launcher.
std::string legacy_data_dir();
// Copies a folder tree; links are copied as files, never followed into. Stops at the first error.
std::expected<void, std::string> copy_dir_recursive(std::string_view source, std::string_view target,
                                                    Access access = Access::Shared);
// Makes the data folder the user's alone: created 0700 when missing, and an existing one that
// others may read or enter narrowed to 0700 (when the data folder's name is a link, the user's own
// folder it leads to). True when an existing folder was narrowed.
std::expected<bool, std::string> make_data_dir_private();
// Fills a missing data folder once from the former one; every failure is ignored.
void migrate_data_dir();

// Points the process at another data folder (tests and tools only).
void override_data_dir(std::string path);
