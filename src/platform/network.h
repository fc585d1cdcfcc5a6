#pragma once
// Whether the PC is connected to a network, from its interfaces' state and addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One address of one interface, as the system lists them.
struct InterfaceAddress {
    enum class Family : uint8_t { Other, IPv4, IPv6 };
    std::string name;
    bool up = false, running = false, loopback = false;
    Family family = Family::Other;
    bool link_local = false;  // an IPv6 address that only reaches the local link (fe80::/10)
};

// Every address of every interface; none when the system's list cannot be read.
std::optional<std::vector<InterfaceAddress>> list_interface_addresses();

// 1 online: some interface other than the loopback is up and running with an IPv4 address or an
// IPv6 address beyond its link; 0 offline; 2 the list could not be read.
uint8_t network_state(const std::optional<std::vector<InterfaceAddress>>& addresses);
