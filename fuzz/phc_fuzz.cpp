// The stored password hash is read back from profiles.db, a file anyone with the user's rights can
// edit: the PHC reader must survive any text, and what it accepts must read the same once written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profiles/passwords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<PhcHash> parsed = parse_phc(text);
    if (!parsed) return 0;
    const std::optional<PhcHash> again = parse_phc(format_phc(*parsed));
    if (!again || !(*again == *parsed)) __builtin_trap();
    return 0;
}
