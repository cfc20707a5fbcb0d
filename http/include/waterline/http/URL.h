// An absolute URL split into its parts, checked so that what it holds is safe to put
// on a request line or into a header: no control character, space, CR or LF in any
// part, a valid scheme, a valid host and a port within 0-65535. The parts are kept as
// written (percent-escapes included), except that the scheme and the host are lower
// case and bytes outside ASCII in the path, query, fragment and user info are
// percent-encoded. Any scheme is accepted; only http and https have default ports.
//
//     auto url = URL::parse("http://user:p%40ss@Example.com:8080/a/b?x=1#top");
//     url->host();            // "example.com"
//     url->password();        // "p@ss"
//     url->pathAndQuery();    // "/a/b?x=1"
//     auto next = url->resolve("../c");   // http://user:p%40ss@example.com:8080/c
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace waterline {

class URL {
public:
    // An absolute URL ("scheme:..."), or none when the text is not one or holds
    // something unsafe.
    static std::optional<URL> parse(std::string_view text);

    // The target of `reference` (absolute, or relative to this URL) by the reference
    // resolution of RFC 3986, dot segments removed; none when the result is not a
    // valid URL. The fragment of this URL is never carried over.
    std::optional<URL> resolve(std::string_view reference) const;

    // Lower case, without the ':'.
    const std::string& scheme() const { return m_scheme; }
    // Lower case; an IPv6 address keeps its brackets ("[::1]"). Empty when the URL
    // has no authority ("mailto:x") or an empty one ("file:///tmp").
    const std::string& host() const { return m_host; }
    // The host without the brackets of an IPv6 address, as name resolution wants it.
    std::string hostName() const;
    bool hasAuthority() const { return m_hasAuthority; }
    // The port written in the URL.
    std::optional<std::uint16_t> port() const { return m_port; }
    // The port written, else 80 for http and 443 for https; none for other schemes.
    std::optional<std::uint16_t> effectivePort() const;

    // User and password of the user info, percent-decoded; none when absent.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;

    // As written; the path may be empty.
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // What goes on the request line: the path ("/" when empty) and "?query".
    std::string pathAndQuery() const;
    // The host, and ":port" when the URL names a port.
    std::string hostAndPort() const;
    // The whole URL as text.
    std::string string() const;

    bool operator==(const URL&) const = default;

    // `text` with every "%XY" escape replaced by its byte; a '%' not followed by two
    // hex digits is kept as it is.
    static std::string percentDecode(std::string_view text);

private:
    URL() = default;

    std::string authority() const;
    std::string mergedPath(std::string_view relativePath) const;

    std::string m_scheme;
    bool m_hasAuthority = false;
    std::optional<std::string> m_userInfo;
    std::string m_host;
    std::optional<std::uint16_t> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

} // namespace waterline
