// PAC scripts in the embedded engine, loaded from files the tests write: answers, the
// helper functions, and every way a script can fail (syntax, exceptions, endless
// loops, endless allocation, no FindProxyForURL, a wrong answer type).
#include <waterline/foundation/FileIO.h>
#include <waterline/foundation/TemporaryPath.h>
#include <waterline/http/PACScript.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <thread>

namespace waterline {
namespace {

using namespace std::chrono_literals;
using Code = PACScript::ErrorCode;

URL url(const char* text)
{
    return URL::parse(text).value();
}

// What the script expression evaluates to inside FindProxyForURL, as text.
std::string evaluate(const std::string& expression)
{
    const PACScript script("function FindProxyForURL(url, host) { return String(" + expression + "); }");
    auto answer = script.findProxyForURL(url("http://example.com/"));
    if (!answer)
        return "error: " + answer.error()->localizedDescription();
    return answer.releaseValue();
}

void expectError(const ErrorOr<std::string>& result, Code code, const std::string& description)
{
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error()->domain(), PACScript::kErrorDomain);
    EXPECT_EQ(result.error()->code(), static_cast<int>(code));
    EXPECT_EQ(result.error()->localizedDescription(), description);
}

class PACScriptFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::create_directory(m_folder)); }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Writes the script and gives its file: URL.
    URL write(const char* name, std::string_view text, const char* urlName)
    {
        EXPECT_FALSE(writeFileAtomically(m_folder / name, text).isError());
        return url(("file://" + (m_folder / urlName).string()).c_str());
    }

    std::filesystem::path m_folder = temporaryFilePath();
};

TEST_F(PACScriptFiles, LoadsAScriptAndAnswers)
{
    const auto scriptURL = write("my proxy.pac", R"js(
        function FindProxyForURL(url, host) {
            if (isPlainHostName(host) || dnsDomainIs(host, ".intranet"))
                return "DIRECT";
            if (shExpMatch(url, "https:*"))
                return "HTTPS secure:8443; DIRECT";
            return "PROXY cache:3128; SOCKS socks:1080; DIRECT";
        })js",
                                 "my%20proxy.pac");
    const auto script = PACScript::load(scriptURL);
    ASSERT_FALSE(script.isError()) << script.error()->debugDescription();

    using Type = ProxyEntry::Type;
    EXPECT_EQ(script->proxiesForURL(url("http://wiki/")).value(), std::vector{ProxyEntry::direct()});
    EXPECT_EQ(script->proxiesForURL(url("http://a.intranet/")).value(), std::vector{ProxyEntry::direct()});
    EXPECT_EQ(script->proxiesForURL(url("https://example.com/")).value(),
              (std::vector{ProxyEntry{.type = Type::HTTPS, .host = "secure", .port = 8443}, ProxyEntry::direct()}));
    EXPECT_EQ(script->findProxyForURL(url("http://example.com/")).value(),
              "PROXY cache:3128; SOCKS socks:1080; DIRECT");
}

TEST_F(PACScriptFiles, LoadFailures)
{
    const auto missing = url(("file://" + (m_folder / "missing.pac").string()).c_str());
    const auto result = PACScript::load(missing);
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error()->code(), static_cast<int>(Code::LoadFailed));
    EXPECT_EQ(result.error()->localizedDescription(),
              "Cannot load the PAC script " + missing.string() + ": " + (m_folder / "missing.pac").string()
                  + ": No such file or directory");
    EXPECT_EQ(PACScript::load(url("http://wpad/wpad.dat")).error()->localizedDescription(),
              "Cannot load the PAC script http://wpad/wpad.dat: only file: URLs are read here");
    EXPECT_TRUE(PACScript::load(url("file://elsewhere/proxy.pac")).isError());
    write("real.pac", "function FindProxyForURL() { return 'DIRECT'; }", "real.pac");
    EXPECT_TRUE(PACScript::load(url(("file://" + (m_folder / "real.pac%00.txt").string()).c_str())).isError())
        << "a NUL byte must not cut the path short";
}

TEST(PACScript, SeesTheURLWithoutCredentialsAndTheHostWithoutBrackets)
{
    const PACScript script("function FindProxyForURL(url, host) { return url + ' ' + host; }");
    EXPECT_EQ(script.findProxyForURL(url("http://user:secret@Example.com:8080/p?q=1#frag")).value(),
              "http://example.com:8080/p?q=1 example.com");
    EXPECT_EQ(script.findProxyForURL(url("https://[::1]/")).value(), "https://[::1]/ ::1");
}

TEST(PACScript, ReportsEveryKindOfFailure)
{
    const auto target = url("http://example.com/");
    expectError(PACScript("function FindProxyForURL(url, host) { return 'DIRECT' ").findProxyForURL(target),
                Code::ScriptError, "The PAC script failed: SyntaxError: parse error (line 1, end of input)");
    expectError(PACScript("function FindProxyForURL(url, host) { throw new Error('boom'); }").findProxyForURL(target),
                Code::ScriptError, "The PAC script failed: Error: boom");
    expectError(PACScript("throw 'at load time';").findProxyForURL(target), Code::ScriptError,
                "The PAC script failed: at load time");
    expectError(PACScript("var FindProxyForURL = 'DIRECT';").findProxyForURL(target), Code::NoFindProxyForURL,
                "The PAC script does not define the function FindProxyForURL");
    expectError(PACScript("function FindProxyForURL(url, host) { return 42; }").findProxyForURL(target),
                Code::BadResult, "FindProxyForURL did not return a string");
    expectError(PACScript("").findProxyForURL(target), Code::NoFindProxyForURL,
                "The PAC script does not define the function FindProxyForURL");
}

TEST(PACScript, StopsAScriptThatNeverEnds)
{
    const PACScript endless(R"js(
        function FindProxyForURL(url, host) {
            for (;;) { try { while (true) {} } catch (e) {} }
        })js");
    expectError(endless.findProxyForURL(url("http://example.com/"), {.time = 200ms}), Code::TimeLimit,
                "The PAC script ran longer than 200 ms");
    expectError(PACScript("while (true) {}").findProxyForURL(url("http://example.com/"), {.time = 100ms}),
                Code::TimeLimit, "The PAC script ran longer than 100 ms");
}

TEST(PACScript, StopsAScriptThatTakesAllMemory)
{
    const PACScript greedy(R"js(
        function FindProxyForURL(url, host) {
            var kept = [], piece = 'x';
            for (;;) { piece = piece + piece; kept.push(piece + kept.length); }
        })js");
    expectError(greedy.findProxyForURL(url("http://example.com/"), {.time = 10s, .memoryBytes = 4 << 20}),
                Code::MemoryLimit, "The PAC script needed more than 4194304 bytes of memory");
    EXPECT_TRUE(PACScript("function FindProxyForURL() { return 'DIRECT'; }")
                    .findProxyForURL(url("http://h/"), {.memoryBytes = 1000})
                    .isError())
        << "an engine that cannot start is a failure too";
}

TEST(PACScript, NameHelpers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"dnsResolve('localhost')", "127.0.0.1"},
        {"dnsResolve('')", "null"},
        {"isResolvable('localhost')", "true"},
        {"isPlainHostName('www')", "true"},
        {"isPlainHostName('www.example.com')", "false"},
        {"dnsDomainIs('www.Example.com', '.example.com')", "true"},
        {"dnsDomainIs('www', '.example.com')", "false"},
        {"localHostOrDomainIs('www', 'www.example.com')", "true"},
        {"localHostOrDomainIs('www.other.com', 'www.example.com')", "false"},
        {"localHostOrDomainIs('home', 'www.example.com')", "false"},
        {"dnsDomainLevels('www.example.com')", "2"},
        {"alert('ignored')", "undefined"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(evaluate(expression), expected) << expression;

    in_addr address;
    EXPECT_EQ(inet_pton(AF_INET, evaluate("myIpAddress()").c_str(), &address), 1) << evaluate("myIpAddress()");
}

TEST(PACScript, IsInNetAndShExpMatch)
{
    const std::pair<const char*, const char*> cases[] = {
        {"isInNet('127.0.0.1', '127.0.0.0', '255.0.0.0')", "true"},
        {"isInNet('localhost', '127.0.0.0', '255.0.0.0')", "true"},
        {"isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", "true"},
        {"isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')", "false"},
        {"isInNet('192.168.1.77', '192.168.1.64', '255.255.255.192')", "true"},
        {"isInNet('192.168.1.200', '192.168.1.64', '255.255.255.192')", "false"},
        {"isInNet('8.8.8.8', '0.0.0.0', '0.0.0.0')", "true"},
        {"isInNet('10.1.2.3', 'ten', '255.0.0.0')", "false"},
        {"isInNet('10.1.2.3', '10.0.0.0', 'mask')", "false"},
        {"isInNet('', '10.0.0.0', '255.0.0.0')", "false"},
        {"shExpMatch('http://www.example.com/a', '*example.com*')", "true"},
        {"shExpMatch('http://www.example.com/a', '*.example.org/*')", "false"},
        {"shExpMatch('a.b', 'a?b')", "true"},
        {"shExpMatch('abc', 'a?')", "false"},
        {"shExpMatch('file', '[fg]ile')", "true"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(evaluate(expression), expected) << expression;
}

TEST(PACScript, DateAndTimeRanges)
{
    // Ranges that hold at any moment, and ones that never do.
    const std::pair<const char*, const char*> cases[] = {
        {"weekdayRange('SUN', 'SAT')", "true"},
        {"weekdayRange('MON', 'SUN', 'GMT')", "true"},
        {"weekdayRange('XYZ')", "false"},
        {"weekdayRange()", "false"},
        {"dateRange(1, 31)", "true"},
        {"dateRange('JAN', 'DEC')", "true"},
        {"dateRange('JUL', 'JUN')", "true"},
        {"dateRange(2000, 2999)", "true"},
        {"dateRange(1900, 1901)", "false"},
        {"dateRange(1, 'JAN', 2000, 31, 'DEC', 2999, 'GMT')", "true"},
        {"dateRange('JAN', 1990, 'DEC', 1999)", "false"},
        {"dateRange(32)", "false"},
        {"dateRange('JAN', 5)", "false"},
        {"timeRange(0, 23)", "true"},
        {"timeRange(0, 0, 23, 59, 'GMT')", "true"},
        {"timeRange(0, 0, 0, 23, 59, 59)", "true"},
        {"timeRange(24)", "false"},
        {"timeRange('noon')", "false"},
        {"timeRange(1, 2, 3)", "false"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(evaluate(expression), expected) << expression;

    // Today by the clock of this test (UTC): only a run across midnight could differ.
    static constexpr const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    static constexpr const char* kMonths[]
        = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date(today);
    const unsigned weekday = std::chrono::weekday(today).c_encoding();
    const std::string day = std::to_string(static_cast<unsigned>(date.day()));
    const std::string thisMonth = kMonths[static_cast<unsigned>(date.month()) - 1];
    const std::string tomorrow = kDays[(weekday + 1) % 7];
    EXPECT_EQ(evaluate("weekdayRange('" + std::string(kDays[weekday]) + "', 'GMT')"), "true");
    EXPECT_EQ(evaluate("weekdayRange('" + tomorrow + "', 'GMT')"), "false");
    EXPECT_EQ(evaluate("weekdayRange('" + tomorrow + "', '" + kDays[weekday] + "', 'GMT')"), "true")
        << "a range past Saturday wraps";
    EXPECT_EQ(evaluate("dateRange(" + day + ", '" + thisMonth + "', " + day + ", '" + thisMonth + "', 'GMT')"), "true");
    EXPECT_EQ(evaluate("dateRange('" + thisMonth + "', 'GMT')"), "true");
}

TEST(PACScript, EvaluatesOnManyThreadsAtOnce)
{
    const PACScript script("function FindProxyForURL(url, host) { return 'PROXY ' + host + ':1'; }");
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                right += script.findProxyForURL(url("http://h/")).value() == "PROXY h:1";
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(right, 40);
}

} // namespace
} // namespace waterline
