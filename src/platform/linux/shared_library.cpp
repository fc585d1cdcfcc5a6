#include "platform/linux/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace {

std::string last_dl_error() {
    const char* text = ::dlerror();
    return text ? std::string(text) : std::string("unknown reason");
}

}  // namespace

std::expected<SharedLibrary, std::string> SharedLibrary::open(const char* file) {
    // Kept open for the life of the process: the functions taken from it may be held anywhere.
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(std::string(file) + " could not be loaded (" + last_dl_error() + ")");
    return SharedLibrary(handle, file);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), file_(std::move(other.file_)), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    handle_ = std::exchange(other.handle_, nullptr);
    file_ = std::move(other.file_);
    error_ = std::move(other.error_);
    return *this;
}

// The handle is never closed: a library's own threads and exit handlers may outlive any owner.
SharedLibrary::~SharedLibrary() = default;

void* SharedLibrary::address_of(const char* name) {
    ::dlerror();
    void* address = handle_ ? ::dlsym(handle_, name) : nullptr;
    if (!address && error_.empty())
        error_ = file_ + " has no function " + name + " (" + last_dl_error() + ")";
    return address;
}
