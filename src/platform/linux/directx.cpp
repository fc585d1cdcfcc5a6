#include "platform/directx.h"

#include <dlfcn.h>

#include <mutex>

namespace {

std::mutex g_lock;
// Never destroyed: a late caller may still ask while the process ends.
std::function<bool()>& g_probe = *new std::function<bool()>;

bool load_test() {
    void* vulkan = ::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!vulkan) return false;
    ::dlclose(vulkan);
    return true;
}

}  // namespace

bool directx12_available() {
    std::function<bool()> probe;
    {
        std::lock_guard lock(g_lock);
        probe = g_probe;
    }
    return probe ? probe() : load_test();
}

void set_directx12_probe(std::function<bool()> probe) {
    std::lock_guard lock(g_lock);
    g_probe = std::move(probe);
}
