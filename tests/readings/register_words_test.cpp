/*
 * Checks how register values become words. registerWords names each set bit found in a table, in
 * bit order, and skips bits the table leaves unnamed. protectionTrips leaves out the CV and CC
 * bits. regulationMode gives CV or CC only while the output is on, and OFF otherwise.
 */
#include "register_words.h"

#include <gtest/gtest.h>

using namespace readings;
using Words = std::vector<std::string>;

TEST(RegisterWords, NamedBitsOfEachRegister) {
    struct Case {
        unsigned value;
        std::span<const RegisterBit> bits;
        Words expected;
    };
    const Case cases[] = {
        {0x14, statusByteBits(), {"EAV", "MAV"}},
        {0xFF, statusByteBits(), {"PROT", "EAV", "MAV", "ESB", "RQS"}},  // bits 0, 3, 7 have no word
        {0x81, standardEventBits(), {"OPC", "PON"}},
        {0x42, standardEventBits(), {}},  // bits 1 and 6 have no word
        {0x0A, protectionBits(), {"CC", "OVP"}},
        {0xFF, protectionBits(), {"CV", "CC", "FAULT", "OVP", "OTP", "SHUTDOWN", "FOLD", "PROGERR"}},
        {0x00, protectionBits(), {}},
    };
    for (const Case &c : cases) EXPECT_EQ(registerWords(c.value, c.bits), c.expected) << c.value;
}

TEST(RegisterWords, TripsLeaveOutTheRegulationMode) {
    EXPECT_EQ(protectionTrips(0x01), Words{});
    // 0x4A holds bits 1, 3 and 6, so CC is dropped and OVP and FOLD remain.
    EXPECT_EQ(protectionTrips(0x4A), (Words{"OVP", "FOLD"}));
    EXPECT_EQ(joinWords(protectionTrips(0x4A), "|"), "OVP|FOLD");
    EXPECT_EQ(joinWords({}, "|"), "");
}

TEST(RegisterWords, ModeFromOutputAndConditionBits) {
    EXPECT_EQ(regulationMode(0x01, true), "CV");
    EXPECT_EQ(regulationMode(0x02, true), "CC");
    EXPECT_EQ(regulationMode(0x01, false), "OFF");
    // 0x08 alone has neither CV nor CC, so the mode is empty even with the output on.
    EXPECT_EQ(regulationMode(0x08, true), "");
}
