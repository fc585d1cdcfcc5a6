#pragma once
// A system library opened the first time a feature needs it instead of by the loader at start:
// libraries that only a menu or a rare action uses cost the start nothing. When the library or one
// of its functions is missing, the feature gets an error that names it.
#include <expected>
#include <string>

class SharedLibrary {
public:
    // Opens the library by its file name ("libpulse.so.0"), searched as the loader would.
    static std::expected<SharedLibrary, std::string> open(const char* file);

    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // Points `fn` at the library's function `name`; on failure `fn` stays null and the first
    // failure is kept for error().
    template <class F>
    void bind(F*& fn, const char* name) {
        fn = reinterpret_cast<F*>(address_of(name));
    }
    // Empty while every bind succeeded.
    const std::string& error() const { return error_; }

private:
    SharedLibrary(void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}
    void* address_of(const char* name);

    void* handle_ = nullptr;
    std::string file_;
    std::string error_;
};
