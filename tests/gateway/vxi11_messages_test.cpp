// A VXI-11 link's bytes to SCPI lines and its replies back in pieces.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vxi11_messages.h"
#include "vxi11_protocol.h"

using gateway::Vxi11Messages;

namespace {

// One call to Vxi11Messages::write: the bytes of a device_write and whether that write carried the
// END flag.
struct Write {
    std::string data;
    bool end;
};

struct WriteCase {
    const char *name;
    std::vector<Write> writes;
    std::vector<std::string> lines;  // every line the writes completed, in order
};

class WriteLines : public testing::TestWithParam<WriteCase> {};

// Every write must succeed, and a write that finishes no line yields an empty list, so joining the
// results gives the lines in arrival order, without terminators and without empty lines.
TEST_P(WriteLines, GivesWholeLinesWithoutTheirTerminators) {
    Vxi11Messages messages;
    std::vector<std::string> lines;
    for (const Write &write : GetParam().writes) {
        const auto completed = messages.write(write.data, write.end);
        ASSERT_TRUE(completed.has_value());
        lines.insert(lines.end(), completed->begin(), completed->end());
    }
    EXPECT_EQ(lines, GetParam().lines);
}

// END alone, a line feed or a CR LF pair each finish a line. Text split over writes is held until
// a later write finishes it, here an empty write with END. Without END or a terminator nothing
// comes out, one write may finish several lines, and blank lines give no line.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteLines,
    testing::Values(WriteCase{"EndAlone", {{"*IDN?", true}}, {"*IDN?"}},
                    WriteCase{"LineFeed", {{"*IDN?\n", true}}, {"*IDN?"}},
                    WriteCase{"CarriageReturnLineFeed", {{"*IDN?\r\n", false}}, {"*IDN?"}},
                    WriteCase{"SplitOverWrites", {{"SOUR1:VO", false}, {"LT 5", false}, {"", true}}, {"SOUR1:VOLT 5"}},
                    WriteCase{"NoEndNoLine", {{"SOUR1:VOLT 5", false}}, {}},
                    WriteCase{"TwoLinesInOne", {{"OUTP1:STAT 1\nMEAS1:VOLT?\n", true}}, {"OUTP1:STAT 1", "MEAS1:VOLT?"}},
                    WriteCase{"EmptyLinesSkipped", {{"\n\r\n*CLS\n", true}}, {"*CLS"}}),
    [](const testing::TestParamInfo<WriteCase> &parameter) { return std::string(parameter.param.name); });

// A half line of maxLineLength bytes is accepted, but adding as much again before the line feed
// overruns the limit, so that write fails and the whole line is dropped rather than passed on cut
// short.
TEST(WriteLines, DropsAnOverlongLineWholeAndGoesOn) {
    Vxi11Messages messages;
    const std::string half(Vxi11Messages::maxLineLength, 'A');
    ASSERT_TRUE(messages.write(half, false).has_value());
    EXPECT_FALSE(messages.write(half + "\n", false).has_value());
    // Getting only "*IDN?" back shows that none of the dropped A's stayed buffered.
    const auto next = messages.write("*IDN?\n", true);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, std::vector<std::string>{"*IDN?"});

    // A line of exactly maxLineLength characters is kept even with CR LF after it, so the
    // terminator does not count against the limit.
    const std::string longest(Vxi11Messages::maxLineLength, 'B');
    const auto kept = messages.write(longest + "\r\n", true);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, std::vector<std::string>{longest});
}

// One call to read, with its request size and optional termination character, and the piece and
// reason bits it must return.
struct Read {
    std::size_t requestSize;
    std::optional<char> termChar;
    std::string data;
    std::int32_t reason;
};

struct ReadCase {
    const char *name;
    std::vector<std::string> replies;
    std::vector<Read> reads;
};

class ReadPieces : public testing::TestWithParam<ReadCase> {};

// All replies are queued before any read, and each comes back with a line feed appended. Once
// every expected piece is taken, a further read finds nothing and returns no value.
TEST_P(ReadPieces, EndEachReplyWithItsReasons) {
    Vxi11Messages messages;
    for (const std::string &reply : GetParam().replies) messages.addReply(reply);
    for (const Read &read : GetParam().reads) {
        const auto piece = messages.read(read.requestSize, read.termChar);
        ASSERT_TRUE(piece.has_value());
        EXPECT_EQ(piece->data, read.data);
        EXPECT_EQ(piece->reason, read.reason);
    }
    EXPECT_FALSE(messages.read(1024, std::nullopt).has_value());
}

// Short names for the VXI-11 reason bits, so that cases can combine them as kChar | kEnd.
constexpr std::int32_t kEnd = vxi11::kReasonEnd;
constexpr std::int32_t kSize = vxi11::kReasonRequestSize;
constexpr std::int32_t kChar = vxi11::kReasonTermChar;

// A request size smaller than the reply cuts it into pieces marked kSize until the last, which
// gets kEnd. A matching termination character ends the piece just after it with kChar, adding kEnd
// only when it is the final byte. Each queued reply is its own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPieces,
    testing::Values(ReadCase{"Whole", {"12.5"}, {{1024, std::nullopt, "12.5\n", kEnd}}},
                    ReadCase{"InPieces", {"12.5"}, {{2, std::nullopt, "12", kSize}, {2, std::nullopt, ".5", kSize},
                                                    {2, std::nullopt, "\n", kEnd}}},
                    // A reply that fills the last read exactly still ends with END.
                    ReadCase{"ExactMultiple", {"abc"}, {{2, std::nullopt, "ab", kSize}, {2, std::nullopt, "c\n", kEnd}}},
                    ReadCase{"TermCharAtTheEnd", {"1"}, {{1024, '\n', "1\n", kChar | kEnd}}},
                    ReadCase{"TermCharInside", {"1,2"}, {{1024, ',', "1,", kChar}, {1024, ',', "2\n", kEnd}}},
                    ReadCase{"OneReplyPerMessage", {"1", "2"}, {{1024, std::nullopt, "1\n", kEnd},
                                                                {1024, std::nullopt, "2\n", kEnd}}}),
    [](const testing::TestParamInfo<ReadCase> &parameter) { return std::string(parameter.param.name); });

// discardReplies empties the reply queue, and clear drops the unterminated "SOUR1:VOLT", so the
// next write yields "*IDN?" alone rather than the two glued together.
TEST(ReadPieces, DiscardedRepliesAreGoneAndClearForgetsAHalfLine) {
    Vxi11Messages messages;
    messages.addReply("stale");
    messages.discardReplies();
    EXPECT_FALSE(messages.hasReply());
    ASSERT_TRUE(messages.write("SOUR1:VOLT", false).has_value());
    messages.clear();
    const auto lines = messages.write("*IDN?", true);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, std::vector<std::string>{"*IDN?"});
}

}  // namespace
