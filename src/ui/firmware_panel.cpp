// The firmware panel's look comes with the firmware download; until then it draws nothing and
// answers only to keys.
#include "ui/modal.h"

void draw_firmware_panel(Canvas&, App&, float, float) {}
