#pragma once
// One complete frame: every layer drawn in software into the kept pixmap, then presented.
struct App;

void render_frame(App& app);
