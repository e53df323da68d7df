// The tool's texts: error-queue messages cleaned, and results as plain
// lines or JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "chain_scan.h"
#include "number_text.h"
#include "report.h"

using namespace tool;

namespace {

// Runs report.print into an in-memory stream and returns everything it wrote. open_memstream
// allocates the buffer; fclose flushes it and sets size, so text and size are read only after it.
// The buffer is freed here.
std::string printed(const Report &report, bool json) {
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    report.print(out, json);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

}  // namespace

TEST(ErrorText, LosesTheQuotesAndLineEndTheUnitSent) {
    struct Case {
        const char *driverGives;
        const char *expected;
    };
    // A trailing quote with a line end after it is removed, and so is a leading quote. A lone
    // quote leaves an empty text.
    const Case cases[] = {
        {"Data out of range\"\n", "Data out of range"},
        {"Undefined header\"\r\n", "Undefined header"},
        {"\"Quoted both\"", "Quoted both"},
        {"No error", "No error"},
        {"", ""},
        {"\"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(korvatep::units::cleanErrorText(c.driverGives), c.expected) << c.driverGives;
}

TEST(Report, OneFieldIsItsBareValueSeveralAreNamedLines) {
    Report one;
    one.real("voltage_V", 12.345);
    // A report with a single plain field prints only its value, with no name.
    EXPECT_EQ(printed(one, false), "12.345\n");
    EXPECT_EQ(printed(one, true), "{\"voltage_V\": 12.345}\n");

    Report several;
    several.real("voltage_V", 5.0);
    several.registerValue("protection_condition", 10, {"CC", "OVP"});
    several.word("mode", "CC");
    // With several fields, each line is name then value. 5.0 prints as 5, and a register prints
    // its value followed by its words.
    EXPECT_EQ(printed(several, false), "voltage_V 5\nprotection_condition 10 CC OVP\nmode CC\n");
    EXPECT_EQ(printed(several, true),
              "{\"voltage_V\": 5, \"protection_condition\": {\"value\": 10, \"words\": [\"CC\", \"OVP\"]}, "
              "\"mode\": \"CC\"}\n");

    Report empty;
    empty.integer("status_byte", 0);
    empty.wordList("protection", {});
    EXPECT_EQ(printed(empty, false), "status_byte 0\nprotection\n");  // no trailing blank
    EXPECT_EQ(printed(empty, true), "{\"status_byte\": 0, \"protection\": []}\n");

    Report trips;
    trips.wordList("protection", {"OVP", "FOLD"});
    // A lone word list prints bare, its words joined by '|'. In a multi-field report the words
    // instead follow the name, separated by spaces.
    EXPECT_EQ(printed(trips, false), "OVP|FOLD\n");
    EXPECT_EQ(printed(trips, true), "{\"protection\": [\"OVP\", \"FOLD\"]}\n");

    Report nothing;
    EXPECT_EQ(printed(nothing, false), "");
    // No fields give no plain text at all, but JSON still prints an empty object.
    EXPECT_EQ(printed(nothing, true), "{}\n");
}

TEST(Report, ErrorsAreOneLineEach) {
    Report report;
    report.errors({{-113, "Undefined header"}, {-222, "Data out of range"}});
    EXPECT_EQ(printed(report, false), "-113 Undefined header\n-222 Data out of range\n");
    EXPECT_EQ(printed(report, true),
              "{\"errors\": [{\"code\": -113, \"message\": \"Undefined header\"}, "
              "{\"code\": -222, \"message\": \"Data out of range\"}]}\n");
}

TEST(Report, JsonStringsHoldAnyReplyValidly) {
    EXPECT_EQ(jsonString("plain"), "\"plain\"");
    EXPECT_EQ(jsonString("a \"q\" \\ b"), "\"a \\\"q\\\" \\\\ b\"");
    EXPECT_EQ(jsonString(std::string("\n\x01\xff", 3)), "\"\\u000a\\u0001\\u00ff\"");
}

TEST(NumberText, OnlyTheDecimalFormIsANumber) {
    struct Case {
        const char *text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"16", 16.0},
        {"+2.5", 2.5},
        {"-0.25", -0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"0x10", std::nullopt},
        {"0X1p4", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"", std::nullopt},
        {"5 ", std::nullopt},
        {"--5", std::nullopt},
        {"1,5", std::nullopt},
        {"e5", std::nullopt},
    };
    // Only signed decimal text with an optional exponent parses. Hex, inf, nan, a value out of
    // double range such as 1e999, whitespace and commas all give nullopt.
    for (const Case &c : cases) EXPECT_EQ(tool::decimalNumber(c.text), c.value) << c.text;
}
