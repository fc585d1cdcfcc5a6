/*
 * Wraps a scan's cancel flag as a stop check that shares the token's ownership.
 */
#include "library/scan.h"

bool scan_cancelled(const ScanToken& token) { return token.cancel.load(std::memory_order_relaxed); }

StopCheck scan_stop_check(const std::shared_ptr<ScanToken>& token) {
    return [token] { return scan_cancelled(*token); };
}
