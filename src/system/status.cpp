#include "system/status.h"

#include "app/events.h"

// Nothing is probed yet: the answer says so, which frees the probe for its next turn.
void status_probe(EventPoster poster) { post_user_event(poster, StatusUpdate{SystemStatus{}}); }
