#pragma once
// The UI thread's handling of the results that workers post.
#include "app/events.h"

struct App;
// Applies one worker result on the UI thread.
void handle_user_event(App& app, UserEvent& event);
