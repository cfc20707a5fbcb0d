// One way to reach a server: directly, or through a proxy of some kind at a host and
// port. Proxy settings and proxy auto-configuration scripts answer with a list of
// these, to be tried in order.
//
//     parsePACResult("PROXY cache:3128; SOCKS [::1]; DIRECT");
//     // {HTTP cache 3128}, {SOCKS ::1 1080}, {Direct}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace waterline {

struct ProxyEntry {
    enum class Type : std::uint8_t { Direct, HTTP, HTTPS, SOCKS };

    Type type = Type::Direct;
    // Empty for Direct; an IPv6 address without brackets.
    std::string host{};
    std::uint16_t port = 0;
    // Credentials given with the proxy's address ("http://user:pass@proxy:3128").
    std::optional<std::string> user{};
    std::optional<std::string> password{};

    static ProxyEntry direct() { return {}; }
    // The port a proxy of `type` listens on when none is given: 80, 443 or 1080.
    static std::uint16_t defaultPort(Type type);

    bool operator==(const ProxyEntry&) const = default;
};

const char* toString(ProxyEntry::Type type);

// A proxy of `type` at "[user[:password]@]host[:port]" (the port defaulting by type,
// an IPv6 host in brackets); none when the address is not valid.
std::optional<ProxyEntry> proxyEntryFromAddress(ProxyEntry::Type type, std::string_view address);

// The entries of a PAC answer ("PROXY host:port; DIRECT; SOCKS5 host:port"), in
// order. Keywords are case-insensitive, spaces are free; PROXY and HTTP mean an HTTP
// proxy, SOCKS, SOCKS4 and SOCKS5 a SOCKS proxy. An entry with an unknown keyword or
// a bad address is skipped. An empty answer gives an empty list.
std::vector<ProxyEntry> parsePACResult(std::string_view result);

} // namespace waterline
