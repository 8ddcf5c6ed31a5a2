/*
 * Tests the logging helpers: sourceFileName cuts a path down to its last component, the LOG_
 * macros evaluate nothing while g_logger is empty, and with a logger set each message is prefixed
 * with "[file:line] function - ". Every test swaps the global g_logger in and back out, either
 * through TestLogger's destructor or an explicit reset, so a later test always starts without a
 * logger. The counted() helper bumps g_evaluations, which is shared across tests, so the expected
 * counts of 0 and then 1 assume the tests run in the order written.
 */
#include "discovery/log.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {
// Proves sourceFileName can be evaluated at compile time.
static_assert(std::string_view(sourceFileName("a/b/c")) == "c");

TEST(SourceFileName, Cases)
{
    // "x/y\\z" gives "y\\z": once a forward slash is present, only it splits the path, and a
    // backslash is a separator only in a path with no forward slash.
    const struct {
        const char *path, *name;
    } cases[] = {
        { "a/b/c", "c" },
        { "a\\b\\c", "c" },
        { "abc", "abc" },
        { "a/b/", "" },
        { "x/y\\z", "y\\z" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ(sourceFileName(c.path), c.name) << c.path;
    const char* path = "dir/file.cpp";
    // path + 4 skips "dir/", which shows the result is a pointer into the argument rather than a
    // copy.
    EXPECT_EQ(sourceFileName(path), path + 4) << "the result points into the given text";
}

// Counts calls to counted(), so a test can see whether a log statement's arguments were evaluated.
int g_evaluations = 0;
int counted()
{
    ++g_evaluations;
    return 7;
}

TEST(LogStatement, WithoutLoggerEvaluatesNothing)
{
    ASSERT_FALSE(g_logger);
    // With no logger, neither this call nor the two-argument LOG_ERROR below evaluates counted().
    LOG_INFO("value {}", counted());
    LOG_ERROR("values {} {}", counted(), counted());
    EXPECT_EQ(g_evaluations, 0);
}

// A logger that writes the bare message into `out`.
struct TestLogger {
    std::ostringstream out;
    TestLogger()
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
        g_logger = std::make_shared<spdlog::logger>("test", sink);
        g_logger->set_pattern("%v");
        g_logger->set_level(spdlog::level::trace);
    }
    ~TestLogger() { g_logger.reset(); }
};

std::string lineField(int line)
{
    // The prefix the macros put before the function name, for example "[log_test.cpp:221] ".
    return "[log_test.cpp:" + std::to_string(line) + "] ";
}

int logInfoHere()
{
    LOG_INFO("{}X{} -> {}X{}", 1920, 1080, counted(), 600);
    // __LINE__ - 1 is the line of the LOG_INFO above, returned so the tests never hard-code line
    // numbers.
    const int line = __LINE__ - 1;
    return line;
}

int logErrorHere()
{
    LOG_ERROR("ret ={} and {}", true, std::string("text"));
    const int line = __LINE__ - 1;
    return line;
}

TEST(LogStatement, WritesFileLineAndFunctionBeforeTheMessage)
{
    TestLogger logger;
    const int infoLine = logInfoHere();
    EXPECT_EQ(logger.out.str(), lineField(infoLine) + "logInfoHere - 1920X1080 -> 7X600\n");
    // Exactly one evaluation, from this info statement, which follows the earlier test's count of
    // zero.
    EXPECT_EQ(g_evaluations, 1);

    // Empties the stream so the next check sees only the error line.
    logger.out.str("");
    const int errorLine = logErrorHere();
    EXPECT_EQ(logger.out.str(), lineField(errorLine) + "logErrorHere - ret =true and text\n");
}

TEST(LogStatement, KeepsTheLevel)
{
    TestLogger logger;
    g_logger->set_pattern("%l %v");
    const int line = logErrorHere();
    EXPECT_EQ(logger.out.str(), "error " + lineField(line) + "logErrorHere - ret =true and text\n");
    logger.out.str("");
    // At the err level the info statement writes nothing.
    g_logger->set_level(spdlog::level::err);
    logInfoHere();
    EXPECT_EQ(logger.out.str(), "");
}

TEST(LogStatement, LambdaFunctionField)
{
    TestLogger logger;
    int line = 0;
    [&line] {
        LOG_INFO("open {} {}", "10.0.0.9", false);
        line = __LINE__ - 1;
    }();
    // logFunctionField turns "operator()" into "operator ()". The static_asserts below show that
    // only that exact text is changed.
    EXPECT_EQ(logger.out.str(), lineField(line) + "operator () - open 10.0.0.9 false\n");
}

static_assert(std::string_view(logFunctionField("operator()")) == "operator ()");
static_assert(std::string_view(logFunctionField("operator")) == "operator");
static_assert(std::string_view(logFunctionField("operator()x")) == "operator()x");
static_assert(std::string_view(logFunctionField("addDevice")) == "addDevice");

// Checks that a constructor's function field is the bare class name.
struct Brenvolt {
    int line = 0;
    Brenvolt()
    {
        LOG_INFO("{}X{} -> {}X{}", 1, 2, 3, 4);
        line = __LINE__ - 1;
    }
};

TEST(LogStatement, ConstructorFunctionFieldIsTheClassName)
{
    TestLogger logger;
    const Brenvolt window;
    EXPECT_EQ(logger.out.str(), lineField(window.line) + "Brenvolt - 1X2 -> 3X4\n");
}

// What another reader of the file sees now.
std::string textOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A logger of the ordinary file sink, which buffers as stdio does and flushes
// only when told to: a line reaches the file only through the statement's flush.
TEST(LogStatement, EveryLineIsInTheFileBeforeTheNextStatementRuns)
{
    // Made fresh in a private folder before the logger opens it.
    const testsupport::ScratchDir folder("corvanel-log");
    // The file exists and is empty before the sink opens it.
    const std::string path = folder.write("statements.log", "");
    g_logger = std::make_shared<spdlog::logger>("file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path));
    g_logger->set_pattern("%l %v");
    // Level-based flushing is switched off, so any line that reaches the file got there through
    // the statement's own flush.
    g_logger->flush_on(spdlog::level::off);

    std::string expected;
    const int infoLine = logInfoHere();
    expected += "info " + lineField(infoLine) + "logInfoHere - 1920X1080 -> 7X600\n";
    EXPECT_EQ(textOf(path), expected) << "after the info statement";
    const int errorLine = logErrorHere();
    expected += "error " + lineField(errorLine) + "logErrorHere - ret =true and text\n";
    EXPECT_EQ(textOf(path), expected) << "after the error statement";
    // __LINE__ + 1 is the line of the CORVANEL_LOG_IN statement, which takes its function field
    // explicitly instead of using the enclosing function's name.
    const int line = __LINE__ + 1;
    CORVANEL_LOG_IN("addDevice", spdlog::level::info, "add mac{}", "AA");
    expected += "info " + lineField(line) + "addDevice - add macAA\n";
    EXPECT_EQ(textOf(path), expected) << "after a statement with its own function field";
    // Drops the file logger so later tests start without one, releasing the sink before the
    // scratch folder object goes out of scope.
    g_logger.reset();
}
} // namespace
