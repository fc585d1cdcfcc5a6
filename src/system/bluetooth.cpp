#include "system/bluetooth.h"

#include "core/app.h"

void start_bluetooth_check(App&) {}
