// How replies become results: numbers, 16-bit and 8-bit truncation,
// register texts, error-queue entries and texts copied whole.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "scripted_session.h"

namespace {

// Queues `reply` (ended as the LAN instrument ends it) and runs `query`.
template <typename Query>
ViStatus ask(const std::string &reply, Query query) {
    ScriptedSession scripted(lanKind);
    scripted.reply(reply);
    return query(scripted.session());
}

// Every real-valued reading: a reply that begins with a decimal number
// gives that number (what follows it does not matter); any other reply is
// refused with a status of its own, stores nothing, and the session's
// message names it.
TEST(ReplyConversion, AReadingIsTheLeadingDecimalNumberOrIsRefused) {
    using Reading = std::function<ViStatus(ViSession, ViReal64 *)>;
    // Each entry wraps a query so that only its first real output is checked; the queries with two
    // or three outputs get throwaway storage for the rest.
    const Reading readings[] = {
        [](ViSession s, ViReal64 *v) { return KORVATEP_MeasureDCVolt(s, "1", v); },
        [](ViSession s, ViReal64 *v) { return KORVATEP_MeasureDCCurr(s, "1", v); },
        [](ViSession s, ViReal64 *v) { return KORVATEP_OutputVoltQuery(s, "1", v); },
        [](ViSession s, ViReal64 *v) { return KORVATEP_OutputCurrQuery(s, "1", v); },
        [](ViSession s, ViReal64 *v) { return KORVATEP_OutputOVPQuery(s, "1", v); },
        [](ViSession s, ViReal64 *v) { return KORVATEP_protDelayQuery(s, "1", v); },
        [](ViSession s, ViReal64 *v) {
            ViReal64 other = 0;
            return KORVATEP_SoftLimitsQuery(s, "1", v, &other);
        },
        [](ViSession s, ViReal64 *v) {
            ViReal64 other[2] = {};
            return KORVATEP_PowerOnQuery(s, "1", v, &other[0], &other[1]);
        },
    };
    // A reply gives the number it begins with, and the number ends where its syntax ends: "7,8"
    // gives 7 because the comma ends it, "1e" gives 1 because an exponent with no digits is not
    // taken, and ".5" gives 0.5.
    const std::pair<const char *, double> numbers[] = {
        {"12.500", 12.5}, {"  -3.25V", -3.25}, {"1.5E+01", 15.0}, {"+0.001", 0.001},
        {".5", 0.5},      {"7,8", 7.0},        {"1e", 1.0},       {"0", 0.0},
    };
    // Enough replies for the longest reading (three queries).
    const auto replying = [](const char *reply) {
        auto scripted = std::make_unique<ScriptedSession>(lanKind);
        for (int i = 0; i < 3; ++i) scripted->reply(reply);
        return scripted;
    };
    for (const auto &[reply, expected] : numbers) {
        SCOPED_TRACE(reply);
        for (const Reading &reading : readings) {
            ViReal64 value = -99;
            // The unique_ptr from replying(reply) is a temporary that lives until the end of the
            // full expression, so the session stays open while the reading runs and closes right
            // after.
            EXPECT_EQ(reading(replying(reply)->session(), &value), VI_SUCCESS_TERM_CHAR);
            EXPECT_DOUBLE_EQ(value, expected);
        }
    }
    // The second text is how the refusal message quotes the reply: bytes that cannot be printed
    // appear as \x escapes. Hex floats, inf, nan and out-of-range exponents are all refused here,
    // although C strtod would parse each of them.
    const std::pair<const char *, const char *> malformed[] = {
        {"", "\"\""},           {"OFF", "\"OFF\""},     {"\x01\x7F", "\"\\x01\\x7F\""},
        {"0x10", "\"0x10\""},   {"-0X1p3", "\"-0X1p3\""}, {"inf", "\"inf\""},
        {"-nan", "\"-nan\""},   {"1e999", "\"1e999\""}, {"-1e999", "\"-1e999\""},
        {"+-5", "\"+-5\""},     {".", "\".\""},         {"V12", "\"V12\""},
    };
    for (const auto &[reply, named] : malformed) {
        SCOPED_TRACE(reply);
        for (const Reading &reading : readings) {
            ViReal64 value = -99;
            // The session is kept in a variable here, unlike the loop above, because errorMessage
            // is asked on that same session after the reading fails.
            const auto scripted = replying(reply);
            EXPECT_EQ(reading(scripted->session(), &value), KORVATEP_ERROR_NOT_A_NUMBER);
            EXPECT_EQ(value, -99.0) << "nothing stored";
            char message[256] = {};
            EXPECT_EQ(KORVATEP_errorMessage(scripted->session(), KORVATEP_ERROR_NOT_A_NUMBER, message), VI_SUCCESS);
            EXPECT_EQ(std::string(message), std::string("ERROR: The instrument's reply is not a number: ") + named);
        }
    }
}

// Ratings and other real values that are no reading keep the leading-number
// rule: a reply that is not a number gives 0.
TEST(ReplyConversion, RatingsReadTheLeadingNumberAndZeroOtherwise) {
    // Both ratings come from the same reply, so two replies are queued, one for each value.
    const std::pair<const char *, double> cases[] = {{"33.000", 33.0}, {"OFF", 0.0}, {"", 0.0}};
    for (const auto &[reply, expected] : cases) {
        SCOPED_TRACE(reply);
        ViReal64 voltage = -99, current = -99;
        ScriptedSession scripted(lanKind);
        scripted.reply(reply);
        scripted.reply(reply);
        // Even "OFF" and "" end with VI_SUCCESS_TERM_CHAR here, where the readings return
        // KORVATEP_ERROR_NOT_A_NUMBER.
        EXPECT_EQ(KORVATEP_ModelQuery(scripted.session(), "1", &voltage, &current), VI_SUCCESS_TERM_CHAR);
        EXPECT_DOUBLE_EQ(voltage, expected);
        EXPECT_DOUBLE_EQ(current, expected);
    }
}

TEST(ReplyConversion, SixteenBitOutputsKeepTheLowBits) {
    // The integer is cut to 16 bits: 70000 - 65536 = 4464, 65535 read as signed is -1, "16.9"
    // drops its fraction to 16, and "abc" gives 0.
    const std::pair<const char *, ViInt16> averages[] = {{"16", 16},    {"70000", 4464}, {"-3", -3},
                                                         {"65535", -1}, {"16.9", 16},    {"abc", 0}};
    for (const auto &[reply, expected] : averages) {
        SCOPED_TRACE(reply);
        ViInt16 value = -99;
        ask(reply, [&](ViSession s) { return KORVATEP_measVoltAveQuery(s, "1", &value); });
        EXPECT_EQ(value, expected);
    }
    // ViBoolean is a 16-bit unsigned VISA type, so the state is truncated like DHCP and is not
    // forced to 0 or 1: 65537 gives 1, 70000 gives 4464, and "ON" gives 0.
    const std::pair<const char *, ViUInt16> states[] = {{"1", 1}, {"0", 0}, {"ON", 0}, {"65537", 1}, {"70000", 4464}};
    for (const auto &[reply, expected] : states) {
        SCOPED_TRACE(reply);
        ViBoolean state = 99;
        ViUInt16 dhcp = 99;
        ask(reply, [&](ViSession s) { return KORVATEP_OutStateQuery(s, "1", &state); });
        ask(reply, [&](ViSession s) { return KORVATEP_DHCPModeQuery(s, "1", &dhcp); });
        EXPECT_EQ(state, expected);
        EXPECT_EQ(dhcp, expected);
    }
}

TEST(ReplyConversion, PortReadsAnIntegerWhereTermTruncatesARealNumber) {
    struct Case {
        const char *reply;
        ViInt32 port, term;
    };
    // PortQuery parses an integer and stops at '.', so "1.3E+01" gives 1. TermQuery parses a real
    // and truncates it to 13, and saturates 1e20 to INT_MAX. A trailing carriage return does not
    // stop either one.
    const Case cases[] = {{"1.3E+01", 1, 13},   {"13.7", 13, 13},       {"-2.5", -2, -2}, {"5025\r", 5025, 5025},
                          {"1e20", 1, INT_MAX}, {"-1e20", -1, INT_MIN}, {"nan", 0, 0},    {"LF", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        ViInt32 port = -99, term = -99;
        ask(c.reply, [&](ViSession s) { return KORVATEP_PortQuery(s, "1", &port); });
        ask(c.reply, [&](ViSession s) { return KORVATEP_TermQuery(s, "1", &term); });
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(term, c.term);
    }
}

TEST(ReplyConversion, RegisterTextsNameTheSetBits) {
    using RegisterQuery = ViStatus (*)(ViSession, const ViChar[], ViUInt8 *, ViChar[]);
    struct Case {
        RegisterQuery query;
        const char *reply;
        ViUInt8 value;
        const char *text;
    };
    // The value is the reply's integer modulo 256, so "256" gives 0 and "-1" gives 0xFF. The text
    // is two upper-case hex digits, then " - " and the names of the set bits from low to high,
    // e.g. 20 = 0x14 gives bits 2 and 4. Zero gives "00" alone, and a set bit without a name
    // leaves an empty list, as in "01 - ".
    const Case cases[] = {
        {KORVATEP_StatusByteQuery, "20", 0x14, "14 - Error Event Message, Message Available"},
        {KORVATEP_StatusByteQuery, "64", 0x40, "40 - Request Service"},
        {KORVATEP_StatusByteQuery, "1", 0x01, "01 - "},
        {KORVATEP_StatusByteQuery, "0", 0, "00"},
        {KORVATEP_StatusByteQuery, "256", 0, "00"},
        {KORVATEP_StatusByteQuery, "-1", 0xFF,
         "FF - Protection Event, Error Event Message, Message Available, Event Status, Request Service"},
        {KORVATEP_ServiceReqEnableQuery, "34", 0x22, "22 - Protection Event, Event Status"},
        {KORVATEP_StandEventQuery, "129", 0x81, "81 - Operation Complete, Power On"},
        {KORVATEP_StandEventQuery, "2", 0x02, "02 - "},
        {KORVATEP_StandEventEnableQuery, " 60", 0x3C,
         "3C - Query Error, Device Error, Execution Error (Range), Command Error (Syntax)"},
        {KORVATEP_ProtEventQuery, "10", 0x0A, "0A - Constant Current, OVP"},
        {KORVATEP_ProtEventEnableQuery, "48", 0x30, "30 - OTP, Ext. Shutdown"},
        {KORVATEP_ProtCondQuery, "255", 0xFF,
         "FF - Constant Voltage, Constant Current, Hardware Fault, OVP, OTP, Ext. Shutdown, Foldback Mode, "
         "Programming Error"},
        {KORVATEP_ProtCondQuery, "none", 0, "00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        ViUInt8 value = 0x5A;
        ViChar text[128] = "untouched";
        ask(c.reply, [&](ViSession s) { return c.query(s, "1", &value, text); });
        EXPECT_EQ(value, c.value);
        EXPECT_STREQ(text, c.text);
    }
    // Counting "FF - " and each name with its separator gives 5 + 109 = 114 bytes for this longest
    // text, all eight protection bits, so it fits the 128-byte text buffers above with its
    // terminator.
    EXPECT_EQ(std::strlen(cases[12].text), 114u);
}

TEST(ReplyConversion, ErrorQueueEntries) {
    struct Case {
        const char *reply;  // sent as is, without a further terminator
        ViInt32 number;
        const char *message;
    };
    // The number comes before the comma. The character right after the comma is dropped whatever
    // it is (a quote, a space or the newline), and the rest is kept with any closing quote and
    // newline. Without a comma the message is empty, and an unparsable number leaves the caller's
    // 7 as it was.
    const Case cases[] = {
        {"-113,\"Undefined header\"\n", -113, "Undefined header\"\n"},
        {"0, No error\n", 0, "No error\n"},
        {"-350,\"Queue overflow\"\n", -350, "Queue overflow\"\n"},
        {"no number\n", 7, ""},
        {"5,\n", 5, ""},
        {"6,\"\n", 6, "\n"},
        {"12\n", 12, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedSession scripted(lanKind);
        scripted.script().queueReply(c.reply);
        ViInt32 number = 7;
        ViChar message[128] = "untouched";
        // The status is only required to be non-negative, even for a reply without a number.
        EXPECT_GE(KORVATEP_errorQuery(scripted.session(), &number, message), 0);
        EXPECT_EQ(number, c.number);
        EXPECT_STREQ(message, c.message);
    }
}

TEST(ReplyConversion, TextQueriesCopyTheWholeReplyWithItsTerminator) {
    ViChar text[129] = "";
    // reply() appends the LAN terminator, and the text query copies it along, so the output ends
    // in "\n".
    ask("00:11:22:33:44:55", [&](ViSession s) { return KORVATEP_MACQuery(s, "1", text); });
    EXPECT_STREQ(text, "00:11:22:33:44:55\n");
    ask("Balmique, VQX33-33, SN1, 2.50", [&](ViSession s) { return KORVATEP_idQuery(s, "1", text); });
    EXPECT_STREQ(text, "Balmique, VQX33-33, SN1, 2.50\n");
}

TEST(ReplyConversion, ALongReplyIsCutAfter128BytesAndConvertedWhole) {
    ScriptedSession scripted(lanKind);
    const std::string description(200, 'x');
    // The 200 bytes have no terminator within the first 128, so the single 128-byte read ends on
    // its count and returns VI_SUCCESS_MAX_CNT.
    scripted.reply(description);
    ViChar text[129] = "";
    EXPECT_EQ(KORVATEP_DescQuery(scripted.session(), "1", text), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(text), description.substr(0, 128));

    // "1", 126 zeros and the newline make exactly 128 bytes, so the read ends on the terminator
    // with VI_SUCCESS_TERM_CHAR, and the whole text converts to 1e126.
    const std::string number = "1" + std::string(126, '0') + "\n";  // 128 bytes
    ScriptedSession exact(lanKind);
    exact.script().queueReply(number);
    ViReal64 value = 0;
    EXPECT_EQ(KORVATEP_SlaveBaudQuery(exact.session(), "1", &value), VI_SUCCESS_TERM_CHAR);
    EXPECT_DOUBLE_EQ(value, 1e126);
}

TEST(ReplyConversion, RevisionIsWhatFollowsTheThirdComma) {
    struct Case {
        const char *reply;
        const char *instrument;
    };
    // The instrument revision is everything after the third comma, with the reply's terminator.
    // "a,b,c," leaves only "\n", and a reply with fewer than three commas gives "". The driver
    // revision is the same fixed text whatever the reply.
    const Case cases[] = {
        {"Balmique, VQX33-33, SN123456, 2.50, 1.2", " 2.50, 1.2\n"},
        {"a,b,c,", "\n"},
        {"a,b,c", ""},
        {"no commas", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        ViChar driver[129] = "", instrument[129] = "untouched";
        EXPECT_GE(ask(c.reply, [&](ViSession s) { return KORVATEP_revisionQuery(s, "1", driver, instrument); }), 0);
        EXPECT_STREQ(instrument, c.instrument);
        EXPECT_STREQ(driver, "V1.05, 04/01/2008, CVI 8.5.0");
    }
}

TEST(ReplyConversion, FailedRevisionQueryWritesNeitherOutput) {
    ScriptedSession scripted(lanKind);
    ViChar driver[129] = "driver", instrument[129] = "instrument";
    // No reply is queued, so the query times out and neither buffer is written.
    EXPECT_EQ(KORVATEP_revisionQuery(scripted.session(), "1", driver, instrument), VI_ERROR_TMO);
    EXPECT_STREQ(driver, "driver");
    EXPECT_STREQ(instrument, "instrument");
}

}  // namespace
