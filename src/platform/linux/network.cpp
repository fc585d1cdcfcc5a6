/*
 * Lists the machine's interface addresses through getifaddrs and, as a separate step, judges such
 * a list into one byte: 2 when the listing failed, 1 when some address looks usable, 0 otherwise.
 */
#include "platform/network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

std::optional<std::vector<InterfaceAddress>> list_interface_addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> out;
    // The list has one node per address, so an interface with one IPv4 and two IPv6 addresses
    // gives three entries of the same name.
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        InterfaceAddress entry;
        entry.name = a->ifa_name ? a->ifa_name : "";
        entry.up = (a->ifa_flags & IFF_UP) != 0;
        entry.running = (a->ifa_flags & IFF_RUNNING) != 0;
        entry.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            entry.family = InterfaceAddress::Family::IPv4;
        } else if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET6) {
            entry.family = InterfaceAddress::Family::IPv6;
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            entry.link_local = IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr);
        }
        out.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return out;
}

uint8_t network_state(const std::optional<std::vector<InterfaceAddress>>& addresses) {
    if (!addresses) return 2;
    const bool online = std::any_of(addresses->begin(), addresses->end(), [](const InterfaceAddress& a) {
        if (a.loopback || !a.up || !a.running) return false;
        // IPv6 link-local addresses come up without any router, so an interface holding only
        // fe80::1 leaves the state at 0.
        return a.family == InterfaceAddress::Family::IPv4 ||
               (a.family == InterfaceAddress::Family::IPv6 && !a.link_local);
    });
    return online ? 1 : 0;
}
