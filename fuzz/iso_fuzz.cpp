// A PS3 disc image is whatever file the user picks: the reader must survive any bytes. The input
// stands from the volume descriptor on (the 32 KiB before it are zeros), so short inputs reach the
// directory walk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launch/discimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string image(32768, '\0');
    image.append(reinterpret_cast<const char*>(data), size);
    MemoryDisc disc(image);
    (void)read_ps3_image(disc);
    (void)is_xbox_disc_image(disc);
    (void)iso_dir_record(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
