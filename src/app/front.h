#pragma once
// Bringing the launcher's window back over a game: after the game ends, or when the player asks
// for it with the controller.
struct App;

// Un-minimises the window, puts it in borderless full screen when the fullscreen setting is on or
// the launcher was started with --console (else windowed) and brings it to the front with the
// focus. Nothing happens without a window.
void bring_launcher_back(App& app);
