#pragma once
// The store watch: a short-lived worker that condenses the stores' install records into one
// number, so that the UI thread can tell installs and uninstalls apart from nothing at all
// without running a scan.
#include <cstdint>
#include <string>
#include <vector>

#include "library/scan.h"

// One line per installed item, sorted bytewise:
//   "s|{appid}|{library}"  a Steam install record, with the key of the library that holds it
//   "e|{AppName}|{folder}" an Epic manifest, with the key of its install folder
//   "l|{size}"             the size of Epic's install list
std::vector<std::string> store_fingerprint_lines();
// The first eight bytes of the MD5 digest of the lines joined by line feeds, little-endian.
uint64_t fingerprint_of_lines(const std::vector<std::string>& lines);
// The fingerprint of the stores as they are now; 0 when it could not be computed.
uint64_t store_fingerprint();
