#pragma once
// A value that a worker and the UI thread share. Every look at it and every change goes through
// its own lock, so no caller can reach the value without holding it, and the lock is held only for
// one statement or one Access.
#include <mutex>
#include <utility>

template <class T>
class Locked {
public:
    // The value while the lock is held; the lock goes with the Access.
    class Access {
    public:
        T* operator->() { return value_; }
        T& operator*() { return *value_; }

    private:
        friend class Locked;
        Access(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Locked() = default;
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    Access lock() { return Access(mutex_, value_); }
    // The value, leaving a fresh one in its place.
    T take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, T{});
    }

private:
    std::mutex mutex_;
    T value_{};
};
