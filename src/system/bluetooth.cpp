#include "system/bluetooth.h"

#include "app/app.h"

void start_bluetooth_check(App&) {}
