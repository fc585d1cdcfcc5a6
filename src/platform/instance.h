#pragma once
// The one-instance guard (a named mutex on Windows; here a locked file in the data folder, and
// one in the session's runtime folder when there is one). The guard is held while the object
// lives.
#include <memory>
#include <string>

class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

enum class InstanceResult { Acquired, AlreadyRunning, Unavailable };

struct InstanceLock {
    InstanceResult result;
    std::unique_ptr<InstanceGuard> guard;  // set when acquired
    // Why the runtime folder was passed over, for the log once it is open; empty when it was not.
    std::string warning;
};

// name: for example "URVO_Varnel_Instance". The lock files live where only this user can write:
// always in the data folder, and also in $XDG_RUNTIME_DIR when it is set and not empty, and is a
// folder of this user's that nobody else may write to (else it is passed over, and `warning` says
// why). Either held by another launcher means AlreadyRunning; Acquired when at least one was taken.
InstanceLock acquire_instance(const char* name, const std::string& data_folder);
