// The exporter's command line: what each option accepts, and the one line
// an error gives.
#include <gtest/gtest.h>

#include "exporter_options.h"

using exporter::CommandLine;
using exporter::parseCommandLine;
using namespace std::chrono_literals;

namespace {

const std::string lan = "TCPIP::127.0.0.1::5025::SOCKET";

// Takes `words` by value, so the c_str() pointers in argv stay valid until parseCommandLine
// returns. A program name is put first as argv[0].
CommandLine parse(std::vector<std::string> words) {
    words.insert(words.begin(), "korvatep-exporter");
    std::vector<const char *> argv;
    for (const std::string &word : words) argv.push_back(word.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(ExporterOptions, DefaultsServeLoopbackAndScanTheChain) {
    const CommandLine line = parse({"--resource", lan});
    ASSERT_EQ(line.outcome, CommandLine::Outcome::Run) << line.text;
    EXPECT_EQ(line.options.resources, std::vector<std::string>{lan});
    EXPECT_TRUE(line.options.units.empty());
    EXPECT_EQ(line.options.interval, 1000ms);
    EXPECT_EQ(line.options.timeout, 2000ms);
    EXPECT_EQ(line.options.listen, "127.0.0.1:9588");
}

// -r may repeat with distinct resources. "3,1-2,7,2" expands the range and keeps first
// appearances, dropping the second 2, which gives 3,1,2,7. Decimal seconds become 250 ms and 1500
// ms.
TEST(ExporterOptions, EveryOptionTakesItsValue) {
    const CommandLine line = parse({"-r", lan, "-r", "ASRL/dev/ttyUSB0::INSTR", "--units", "3,1-2,7,2", "--interval",
                                    "0.25", "--timeout", "1.5", "--listen", "0.0.0.0:0"});
    ASSERT_EQ(line.outcome, CommandLine::Outcome::Run) << line.text;
    EXPECT_EQ(line.options.resources.size(), 2u);
    EXPECT_EQ(line.options.units, (std::vector<int>{3, 1, 2, 7}));
    EXPECT_EQ(line.options.interval, 250ms);
    EXPECT_EQ(line.options.timeout, 1500ms);
    EXPECT_EQ(line.options.listen, "0.0.0.0:0");
    // "all" yields 31 units, while a unit of 32 is refused among the errors below.
    EXPECT_EQ(parse({"-r", lan, "--units", "all"}).options.units.size(), 31u);
}

TEST(ExporterOptions, HelpAndVersion) {
    const CommandLine help = parse({"--help"});
    EXPECT_EQ(help.outcome, CommandLine::Outcome::Help);
    EXPECT_NE(help.text.find("--resource RESOURCE"), std::string::npos) << help.text;
    const CommandLine version = parse({"--version"});
    EXPECT_EQ(version.outcome, CommandLine::Outcome::Version);
    EXPECT_EQ(version.text, "korvatep-exporter 1.0\n");
}

// Each case must end in a usage error whose text contains the named fragment. The same resource
// given twice is refused, though two different ones are taken, and --listen takes only a numeric
// IPv4 address with a numeric, non-negative port.
TEST(ExporterOptions, ErrorsSayWhichOptionInOneLine) {
    struct Case {
        std::vector<std::string> words;
        std::string named;
    };
    const Case cases[] = {
        {{}, "--resource is required"},
        {{"-r", ""}, "--resource must not be empty"},
        {{"-r", lan, "-r", lan}, "is given twice"},
        {{"-r", lan, "--units", ""}, "--units"},
        {{"-r", lan, "--units", "1,,2"}, "--units"},
        {{"-r", lan, "--units", "5-2"}, "runs backwards"},
        {{"-r", lan, "--units", "32"}, "--units"},
        {{"-r", lan, "--units", "one"}, "--units"},
        {{"-r", lan, "--interval", "0.05"}, "--interval takes seconds from 0.1 to 3600"},
        {{"-r", lan, "--interval", "1s"}, "--interval"},
        {{"-r", lan, "--interval", "nan"}, "--interval"},
        {{"-r", lan, "--timeout", "61"}, "--timeout"},
        {{"-r", lan, "--listen", "127.0.0.1"}, "--listen"},
        {{"-r", lan, "--listen", "host.example:80"}, "--listen"},
        {{"-r", lan, "--listen", "127.0.0.1:http"}, "--listen"},
        {{"-r", lan, "--listen", "::1:9588"}, "--listen"},
        {{"-r", lan, "--listen", "[::1]:9588"}, "numeric IPv4 address"},
        {{"-r", lan, "--listen", "127.0.0.1:-1"}, "--listen"},
        {{"-r", lan, "extra"}, "extra"},
    };
    for (const Case &c : cases) {
        const CommandLine line = parse(c.words);
        EXPECT_EQ(line.outcome, CommandLine::Outcome::UsageError) << c.named;
        EXPECT_NE(line.text.find(c.named), std::string::npos) << line.text;
        // The error text holds no newline at all, not even at its end.
        EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;
    }
}

}  // namespace
