/*
 * Gives the dialog functions empty bodies; modal_wants_redraw answers false whatever the state.
 */
#include "gfx/modal.h"

#include "core/app.h"

void modal_handle_action(App&, Action) {}
void modal_click(App&, float, float) {}
void modal_wheel(App&, float) {}
bool modal_wants_redraw(const App&, MonoTime) { return false; }
void draw_modal(App&, Canvas&, float, float) {}
