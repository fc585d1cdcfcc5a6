#pragma once
// The one-instance-per-user guard (a named mutex on Windows; a locked file in the runtime folder
// or the data folder here). The guard is held while the object lives.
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
};

// name: for example "URVO_Varnel_Instance". The lock file lives where only this user can write:
// in $XDG_RUNTIME_DIR when it is set and not empty, else in the data folder.
InstanceLock acquire_instance(const char* name, const std::string& data_folder);
