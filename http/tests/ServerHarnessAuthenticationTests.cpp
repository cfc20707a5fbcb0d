// The authenticating test servers, checked with the curl command: each challenges a
// request without credentials, refuses a wrong password and accepts the right one.
#include "ServerHarnessCurl.h"

#include <waterline/testing/ApacheServer.h>
#include <waterline/testing/LoopbackPort.h>
#include <waterline/testing/NginxServer.h>
#include <waterline/testing/SquidProxy.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

using namespace waterline::testing;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

template <typename Server> std::unique_ptr<Server> started(waterline::ErrorOr<std::unique_ptr<Server>> server)
{
    EXPECT_FALSE(server.isError()) << server.error()->debugDescription();
    return server ? server.releaseValue() : nullptr;
}

const std::vector<UserAccount> kAccounts{{"alice", "wonder land"}, {"bob", "-builder:1"}};

TEST(ServerHarnessAuthentication, NginxAsksForBasicCredentialsInEachArea)
{
    auto nginx = started(
        NginxServer::start({.protectedAreas = {{.path = "/auth/", .realm = "Vault", .accounts = kAccounts},
                                               {.path = "/other/", .realm = "Other", .accounts = {{"carol", "x"}}}}}));
    ASSERT_TRUE(nginx);
    ASSERT_FALSE(nginx->writeFile("a.txt", "secret").isError());

    EXPECT_THAT(curlOutput({"-i", nginx->url("/auth/a.txt")}),
                AllOf(HasSubstr("401 Unauthorized"), HasSubstr("WWW-Authenticate: Basic realm=\"Vault\"")));
    EXPECT_THAT(curlOutput({"-i", nginx->url("/other/a.txt")}), HasSubstr("WWW-Authenticate: Basic realm=\"Other\""));
    EXPECT_THAT(curlOutput({"-i", "-u", "alice:wrong", nginx->url("/auth/a.txt")}), HasSubstr("401 Unauthorized"));
    EXPECT_THAT(curlOutput({"-i", "-u", "carol:x", nginx->url("/auth/a.txt")}), HasSubstr("401 Unauthorized"));
    EXPECT_EQ(curlBody(nginx->url("/auth/a.txt"), {"-u", "alice:wonder land"}), "secret");
    EXPECT_EQ(curlBody(nginx->url("/auth/a.txt"), {"-u", "bob:-builder:1"}), "secret");
    EXPECT_EQ(curlBody(nginx->url("/a.txt")), "secret") << "outside the areas nothing is asked";
    EXPECT_TRUE(nginx->waitForAuthLog("GET /auth/a.txt 200 user=alice authorization=Basic YWxpY2U6d29uZGVyIGxhbmQ=\n"))
        << nginx->authLog();
    EXPECT_THAT(nginx->authLog(), HasSubstr("GET /auth/a.txt 401 user=- authorization=-\n"));
}

TEST(ServerHarnessAuthentication, ApacheAsksForDigestAndBasicCredentials)
{
    auto apache = started(ApacheServer::start(
        {.protectedAreas
         = {{.path = "/digest/", .scheme = AuthScheme::Digest, .realm = "Vault", .accounts = kAccounts},
            {.path = "/basic/", .scheme = AuthScheme::Basic, .realm = "Plain", .accounts = kAccounts}}}));
    ASSERT_TRUE(apache);
    ASSERT_FALSE(apache->writeFile("a.txt", "secret").isError());

    EXPECT_THAT(curlOutput({"-i", apache->url("/digest/a.txt")}),
                AllOf(HasSubstr("401 Unauthorized"), HasSubstr("WWW-Authenticate: Digest realm=\"Vault\""),
                      HasSubstr("algorithm=MD5"), HasSubstr("qop=\"auth\"")));
    EXPECT_THAT(curlOutput({"-i", "--digest", "-u", "alice:wrong", apache->url("/digest/a.txt")}),
                AllOf(HasSubstr("401 Unauthorized"), Not(HasSubstr("secret"))));
    EXPECT_EQ(curlBody(apache->url("/digest/a.txt"), {"--digest", "-u", "alice:wonder land"}), "secret");
    EXPECT_TRUE(apache->waitForAccessLog(R"(GET /digest/a.txt 200 user=alice authorization=Digest username=\"alice\")"))
        << apache->accessLog();

    EXPECT_THAT(curlOutput({"-i", apache->url("/basic/a.txt")}), HasSubstr("WWW-Authenticate: Basic realm=\"Plain\""));
    EXPECT_THAT(curlOutput({"-i", "-u", "bob:wrong", apache->url("/basic/a.txt")}), HasSubstr("401 Unauthorized"));
    EXPECT_EQ(curlBody(apache->url("/basic/a.txt"), {"-u", "bob:-builder:1"}), "secret");
    EXPECT_EQ(curlBody(apache->url("/a.txt")), "secret");
    EXPECT_TRUE(apache->waitForAccessLog("GET /basic/a.txt 200 user=bob authorization=Basic ")) << apache->accessLog();

    pid_t pid = apache->process().pid();
    auto port = apache->port();
    auto folder = apache->process().folder();
    apache.reset();
    EXPECT_NE(::kill(pid, 0), 0) << "the apache process is still there";
    EXPECT_FALSE(acceptsConnections(port)) << "a worker of apache still listens";
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The Debian build's digest module knows MD5 only; a test that needs SHA-256 Digest
// learns that from the start error rather than from a puzzling challenge.
TEST(ServerHarnessAuthentication, StartsFailWithTheReason)
{
    auto sha256 = ApacheServer::start({.protectedAreas = {{.path = "/digest/",
                                                           .scheme = AuthScheme::Digest,
                                                           .accounts = kAccounts,
                                                           .extraDirectives = "AuthDigestAlgorithm SHA-256"}}});
    ASSERT_TRUE(sha256.isError());
    EXPECT_THAT(sha256.error()->localizedDescription(), HasSubstr("Unsupported algorithm in AuthDigestAlgorithm"));

    auto digestOnNginx = NginxServer::start({.protectedAreas = {{.scheme = AuthScheme::Digest}}});
    ASSERT_TRUE(digestOnNginx.isError());
    EXPECT_THAT(digestOnNginx.error()->localizedDescription(), HasSubstr("nginx offers Basic authentication only"));

    auto badPath = ApacheServer::start({.protectedAreas = {{.path = "/a b/"}}});
    ASSERT_TRUE(badPath.isError());
    EXPECT_THAT(badPath.error()->localizedDescription(), HasSubstr("path starts and ends with '/'"));

    auto badUser = SquidProxy::start({.authentication = ProxyAuthentication{.accounts = {{"a:b", "x"}}}});
    ASSERT_TRUE(badUser.isError());
    EXPECT_THAT(badUser.error()->localizedDescription(), HasSubstr("A user name may not hold ':'"));
}

TEST(ServerHarnessAuthentication, SquidAsksForBasicProxyCredentials)
{
    auto proxy
        = started(SquidProxy::start({.authentication = ProxyAuthentication{.realm = "Gate", .accounts = kAccounts}}));
    ASSERT_TRUE(proxy);
    auto nginx = started(NginxServer::start());
    ASSERT_TRUE(nginx);
    ASSERT_FALSE(nginx->writeFile("a.txt", "through").isError());

    EXPECT_THAT(
        curlOutput({"-i", "--proxy", proxy->url(), nginx->url("/a.txt")}),
        AllOf(HasSubstr("407 Proxy Authentication Required"), HasSubstr("Proxy-Authenticate: Basic realm=\"Gate\"")));
    EXPECT_THAT(curlOutput({"-i", "--proxy", proxy->url(), "--proxy-user", "alice:wrong", nginx->url("/a.txt")}),
                HasSubstr("407 Proxy Authentication Required"));
    EXPECT_EQ(curlBody(nginx->url("/a.txt"), {"--proxy", proxy->url(), "--proxy-user", "alice:wonder land"}),
              "through");
    EXPECT_TRUE(proxy->waitForAccessLog(" alice ")) << proxy->accessLog();
}

TEST(ServerHarnessAuthentication, SquidRunsTheNtlmHandshakeBesideBasic)
{
    auto proxy = started(SquidProxy::start(
        {.authentication
         = ProxyAuthentication{.schemes = {ProxyAuthScheme::NTLM, ProxyAuthScheme::Basic}, .accounts = kAccounts}}));
    ASSERT_TRUE(proxy);
    auto nginx = started(NginxServer::start());
    ASSERT_TRUE(nginx);
    ASSERT_FALSE(nginx->writeFile("a.txt", "through").isError());

    EXPECT_THAT(curlOutput({"-i", "--proxy", proxy->url(), nginx->url("/a.txt")}),
                AllOf(HasSubstr("407 Proxy Authentication Required"), HasSubstr("Proxy-Authenticate: NTLM\r\n"),
                      HasSubstr("Proxy-Authenticate: Basic realm=\"Waterline proxy\"")));
    EXPECT_EQ(curlBody(nginx->url("/a.txt"),
                       {"--proxy", proxy->url(), "--proxy-ntlm", "--proxy-user", "OFFICE\\dave:anything"}),
              "through");
    EXPECT_TRUE(proxy->waitForAccessLog("dave")) << proxy->accessLog();
}

} // namespace
