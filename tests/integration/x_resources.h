#pragma once
// The X resources as a desktop session keeps them on the root window (what xrdb writes). Apart
// from the tests that use it: Xlib's names clash with the launcher's own.
#include <string>

class XServer;

class XResources {
public:
    // Holds a connection to the server for as long as it lives: a server left without clients
    // resets, and drops the resources with everything else.
    explicit XResources(const XServer& x);
    ~XResources();
    XResources(const XResources&) = delete;
    XResources& operator=(const XResources&) = delete;
    // Replaces the whole resource text; false without a connection.
    bool set(const std::string& resources);

private:
    void* display_;
};
