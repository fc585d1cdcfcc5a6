#pragma once
// Whether DirectX 12 can run here: on Windows a load test of d3d12.dll and then dxgi.dll; on
// Linux DirectX 12 runs over Vulkan, so the test loads the Vulkan loader. Each library is
// released at once. Safe on any thread.
#include <functional>

bool directx12_available();
// Makes directx12_available answer through this function for the whole process (tests); an
// empty function restores the real test.
void set_directx12_probe(std::function<bool()> probe);
