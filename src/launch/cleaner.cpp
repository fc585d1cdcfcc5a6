#include "launch/cleaner.h"

#include "app/events.h"

// Nothing is closed yet: the report is the one an empty plan gives, so the launch goes on at once.
void close_background_apps(CleanupWork work) { post_user_event(work.poster, CleanupFinished{CleanupReport{}}); }
