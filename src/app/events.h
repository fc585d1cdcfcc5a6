#pragma once
// Results that worker threads post to the UI thread.
#include <cstdint>
#include <optional>
#include <variant>

#include "launch/cleaner.h"
#include "launch/gpu.h"
#include "library/scan.h"
#include "platform/window.h"
#include "screens/home.h"
#include "system/bluetooth.h"
#include "system/status.h"

struct ScanFinished {
    ScanResult result;
    // Room for the Home row the merge rebuilds, already written to by the worker: a library that
    // grows by many games would otherwise hold the screen up while the row's fresh memory is first
    // touched.
    std::vector<HomeTile> tile_room;
};
struct CleanupFinished {
    std::optional<CleanupReport> report;
};
struct GpuListReady {
    GpuList gpus;
};
struct BluetoothUpdate {
    BluetoothState state;
};
struct StatusUpdate {
    SystemStatus status;
};
struct StoreFingerprint {
    uint64_t digest = 0;
};
// Pictures the picture threads finished (gfx/picture_cache.h); posted once until taken.
struct PicturesReady {};
// A job of a chosen picture file finished its work (app/picture_jobs.h); the answer waits there.
struct PictureJobDone {};
// The library page's results were made on a worker (screens/browse.h); they wait in its mailbox.
struct LibraryResultsReady {};

// A look at the process list for the running store game is done (launch/runner.h); its answer
// waits in the game's watch.
struct GameFolderListed {};

struct UserEvent : PostedEvent {
    using Payload = std::variant<ScanFinished, CleanupFinished, GpuListReady, BluetoothUpdate, StatusUpdate,
                                 StoreFingerprint, PicturesReady, PictureJobDone, LibraryResultsReady,
                                 GameFolderListed>;
    explicit UserEvent(Payload&& p) : payload(std::move(p)) {}
    Payload payload;
};

// Posts an event to the UI thread; false when the loop has ended (the event is dropped).
bool post_user_event(const EventPoster& poster, UserEvent::Payload payload);
