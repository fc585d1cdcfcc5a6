#pragma once
// The UI thread's handling of the results that workers post.
#include <chrono>

#include "app/events.h"

struct App;

// The least time between two frames drawn for pictures arriving.
inline constexpr std::chrono::milliseconds kPictureFrameGap{100};

// Applies one worker result on the UI thread.
void handle_user_event(App& app, UserEvent& event);
