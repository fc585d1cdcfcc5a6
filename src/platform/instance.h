#pragma once
// The one-instance-per-user guard (a named mutex on Windows; a locked file in the runtime folder
// here). The guard is held while the object lives.
#include <memory>

class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

enum class InstanceResult { Acquired, AlreadyRunning, Unavailable };

struct InstanceLock {
    InstanceResult result;
    std::unique_ptr<InstanceGuard> guard;  // set when acquired
};

// name: for example "URVO_Varnel_Instance"
InstanceLock acquire_instance(const char* name);
