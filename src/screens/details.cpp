#include "screens/details.h"

#include "core/app.h"

void draw_details(App&, Canvas&, float, float) {}
void details_input(App&, Action) {}
void details_click(App&, float, float) {}
