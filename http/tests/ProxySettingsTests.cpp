// Proxy settings from environment variables (which variable wins, no_proxy rules,
// proxy addresses of every kind) and the reading of PAC answers.
#include <waterline/http/ProxySettings.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace waterline {
namespace {

using Type = ProxyEntry::Type;

URL url(const char* text)
{
    return URL::parse(text).value();
}

ProxyEntry proxy(Type type, const char* host, std::uint16_t port)
{
    return {.type = type, .host = host, .port = port};
}

std::vector<ProxyEntry> proxiesFor(const ProxySettings::Variables& variables, const char* target)
{
    return ProxySettings::fromVariables(variables).proxiesForURL(url(target));
}

const std::vector<ProxyEntry> kDirect{ProxyEntry::direct()};

TEST(ProxySettings, PicksTheVariableForTheScheme)
{
    const ProxySettings::Variables variables{
        {"http_proxy", "http://web-cache:3128"},
        {"https_proxy", "secure-cache:8443"},
        {"HTTPS_PROXY", "ignored:1"},
        {"ftp_proxy", ""},
        {"ALL_PROXY", "socks5h://socks.local"},
    };
    EXPECT_EQ(proxiesFor(variables, "http://example.com/"), std::vector{proxy(Type::HTTP, "web-cache", 3128)});
    EXPECT_EQ(proxiesFor(variables, "https://example.com/"), std::vector{proxy(Type::HTTP, "secure-cache", 8443)});
    EXPECT_EQ(proxiesFor(variables, "ftp://example.com/"), std::vector{proxy(Type::SOCKS, "socks.local", 1080)})
        << "an empty variable counts as unset";
    EXPECT_EQ(proxiesFor({{"HTTPS_PROXY", "upper:1"}}, "https://h/"), std::vector{proxy(Type::HTTP, "upper", 1)});
    EXPECT_EQ(proxiesFor({{"all_proxy", "lower:2"}, {"ALL_PROXY", "upper:1"}}, "http://h/"),
              std::vector{proxy(Type::HTTP, "lower", 2)});
}

TEST(ProxySettings, NeverReadsUpperCaseHTTPProxy)
{
    EXPECT_EQ(proxiesFor({{"HTTP_PROXY", "evil:80"}}, "http://example.com/"), kDirect);
    EXPECT_EQ(proxiesFor({{"HTTP_PROXY", "evil:80"}, {"all_proxy", "good:1"}}, "http://example.com/"),
              std::vector{proxy(Type::HTTP, "good", 1)});
}

TEST(ProxySettings, ReadsProxyAddresses)
{
    struct Case {
        const char* value;
        std::optional<ProxyEntry> expected; // none: not usable, so a direct connection
    };
    auto withCredentials = proxy(Type::HTTP, "cache", 3128);
    withCredentials.user = "me";
    withCredentials.password = "p@ss";
    const Case cases[] = {
        {"cache", proxy(Type::HTTP, "cache", 80)},
        {"http://cache:3128/", proxy(Type::HTTP, "cache", 3128)},
        {"HTTPS://Cache", proxy(Type::HTTPS, "cache", 443)},
        {"socks4://s:9", proxy(Type::SOCKS, "s", 9)},
        {"socks5://[::1]:1081", proxy(Type::SOCKS, "::1", 1081)},
        {"http://me:p%40ss@cache:3128", withCredentials},
        {"gopher://cache:70", std::nullopt},
        {"cache:99999", std::nullopt},
        {"http://cache/path", std::nullopt},
        {"http://", std::nullopt},
        {"cache\r\n:80", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto expected = c.expected ? std::vector{*c.expected} : kDirect;
        EXPECT_EQ(proxiesFor({{"http_proxy", c.value}}, "http://example.com/"), expected) << c.value;
    }
}

TEST(ProxySettings, NoProxyNamesHostsReachedDirectly)
{
    struct Case {
        const char* noProxy;
        const char* target;
        bool direct;
    };
    const Case cases[] = {
        {"*", "http://anything.example/", true},
        {"example.com", "http://example.com/", true},
        {"example.com", "http://www.EXAMPLE.com/", true},
        {".example.com", "http://example.com/", true},
        {"*.example.com", "http://a.b.example.com/", true},
        {"example.com", "http://badexample.com/", false},
        {"example.com", "http://example.com.evil/", false},
        {"localhost, 127.0.0.1 ,internal", "http://internal/", true},
        {"localhost 127.0.0.1\tinternal", "http://127.0.0.1:8080/", true},
        {"example.com:8080", "http://example.com:8080/", true},
        {"example.com:8080", "http://example.com/", false},
        {"example.com:443", "https://example.com/", true},
        {"example.com:x", "http://example.com/", false},
        {"[::1]:80", "http://[::1]/", true},
        {"::1", "http://[::1]:81/", true},
        {"*x", "http://example.com/", false},
        {",,", "http://example.com/", false},
    };
    for (const auto& c : cases) {
        const auto settings = ProxySettings::fromVariables({{"all_proxy", "cache:3128"}, {"no_proxy", c.noProxy}});
        EXPECT_EQ(settings.bypassesProxy(url(c.target)), c.direct) << c.noProxy << " / " << c.target;
        EXPECT_EQ(settings.proxiesForURL(url(c.target)) == kDirect, c.direct) << c.noProxy << " / " << c.target;
    }
    EXPECT_TRUE(ProxySettings::fromVariables({{"NO_PROXY", "h"}}).bypassesProxy(url("http://h/")));
    EXPECT_FALSE(
        ProxySettings::fromVariables({{"no_proxy", "other"}, {"NO_PROXY", "h"}}).bypassesProxy(url("http://h/")));
}

TEST(ProxySettings, ReadsTheScriptURLAndTheProcessEnvironment)
{
    EXPECT_EQ(ProxySettings::fromVariables({{"auto_proxy", "file:///etc/proxy.pac"}}).pacScriptURL(),
              URL::parse("file:///etc/proxy.pac"));
    EXPECT_FALSE(ProxySettings::fromVariables({{"auto_proxy", "not a url"}}).pacScriptURL());
    EXPECT_FALSE(ProxySettings::fromVariables({}).pacScriptURL());

    ASSERT_EQ(::setenv("https_proxy", "env-cache:3129", 1), 0);
    ASSERT_EQ(::setenv("no_proxy", "skip.example", 1), 0);
    const auto settings = ProxySettings::fromEnvironment();
    ::unsetenv("https_proxy");
    ::unsetenv("no_proxy");
    EXPECT_EQ(settings.proxiesForURL(url("https://example.com/")), std::vector{proxy(Type::HTTP, "env-cache", 3129)});
    EXPECT_EQ(settings.proxiesForURL(url("https://skip.example/")), kDirect);
}

TEST(ProxySettings, EnvironmentNamesMatchTheSuffixInEitherCase)
{
    ASSERT_EQ(::setenv("HTTPS_PROXY", "upper-cache:3130", 1), 0);
    ASSERT_EQ(::setenv("proxy", "not-a-proxy-variable:1", 1), 0);
    ASSERT_EQ(::setenv("NO_PROXYX", "example.com", 1), 0);
    const auto settings = ProxySettings::fromEnvironment();
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("proxy");
    ::unsetenv("NO_PROXYX");
    EXPECT_EQ(settings.proxiesForURL(url("https://example.com/")), std::vector{proxy(Type::HTTP, "upper-cache", 3130)});
}

TEST(PACResult, ReadsEntriesInOrder)
{
    struct Case {
        const char* text;
        std::vector<ProxyEntry> expected;
    };
    const Case cases[] = {
        {"DIRECT", kDirect},
        {"PROXY cache:3128; DIRECT", {proxy(Type::HTTP, "cache", 3128), ProxyEntry::direct()}},
        {"  proxy   a:1 ;socks5 b:2;  HTTPS c ;SOCKS d; http e;socks4 [::1]  ",
         {proxy(Type::HTTP, "a", 1), proxy(Type::SOCKS, "b", 2), proxy(Type::HTTPS, "c", 443),
          proxy(Type::SOCKS, "d", 1080), proxy(Type::HTTP, "e", 80), proxy(Type::SOCKS, "::1", 1080)}},
        {"PROXY p", {proxy(Type::HTTP, "p", 80)}},
        {"QUIC q:443; PROXY; PROXY bad:port; PROXY x:70000; DIRECT junk; PROXY ok:1", {proxy(Type::HTTP, "ok", 1)}},
        {"PROXY a b:1", {}},
        {"", {}},
        {";;;", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePACResult(c.text), c.expected) << c.text;
}

} // namespace
} // namespace waterline
