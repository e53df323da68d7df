/*
 * Turns register values into short words by scanning a table of (mask, word) pairs. The three
 * tables stay private and are handed out as spans, so callers pick one and pass it to
 * registerWords. protectionTrips reuses the protection table with the two mode bits masked off,
 * regulationMode reads those same two bits, and joinWords makes one string of any word list.
 */
#include "register_words.h"

namespace readings {

namespace {

constexpr RegisterBit statusByteTable[] = {
    {0x02, "PROT"}, {0x04, "EAV"}, {0x10, "MAV"}, {0x20, "ESB"}, {0x40, "RQS"},
};

constexpr RegisterBit standardEventTable[] = {
    {0x01, "OPC"}, {0x04, "QYE"}, {0x08, "DDE"}, {0x10, "EXE"}, {0x20, "CME"}, {0x80, "PON"},
};

constexpr RegisterBit protectionTable[] = {
    {protectionBit::constantVoltage, "CV"},  {protectionBit::constantCurrent, "CC"},
    {protectionBit::hardwareFault, "FAULT"}, {protectionBit::overVoltage, "OVP"},
    {protectionBit::overTemperature, "OTP"}, {protectionBit::externalShutdown, "SHUTDOWN"},
    {protectionBit::foldback, "FOLD"},       {protectionBit::programmingError, "PROGERR"},
};

constexpr unsigned modeBits = protectionBit::constantVoltage | protectionBit::constantCurrent;

}  // namespace

std::span<const RegisterBit> statusByteBits() { return statusByteTable; }
std::span<const RegisterBit> standardEventBits() { return standardEventTable; }
std::span<const RegisterBit> protectionBits() { return protectionTable; }

std::vector<std::string> registerWords(unsigned value, std::span<const RegisterBit> bits) {
    std::vector<std::string> words;
    for (const RegisterBit &bit : bits) {
        // Words come out in table order. A set bit with no entry in the table adds nothing, for
        // example 0x80 in the status byte.
        if (value & bit.mask) words.emplace_back(bit.word);
    }
    return words;
}

std::vector<std::string> protectionTrips(unsigned condition) {
    // Example: condition 0x09 (CV and OVP) & ~0x03 leaves 0x08, so this gives {"OVP"} while
    // regulationMode gives "CV".
    return registerWords(condition & ~modeBits, protectionTable);
}

std::string regulationMode(unsigned condition, bool outputOn) {
    if (!outputOn) return "OFF";
    // CV is tested first, so a value with both mode bits set reads "CV".
    if (condition & protectionBit::constantVoltage) return "CV";
    if (condition & protectionBit::constantCurrent) return "CC";
    return "";
}

std::string joinWords(const std::vector<std::string> &words, const std::string &separator) {
    std::string joined;
    for (const std::string &word : words) {
        // The separator goes only between words: {"A","B"} with ", " gives "A, B", and one word
        // gets none.
        if (!joined.empty()) joined += separator;
        joined += word;
    }
    return joined;
}

}  // namespace readings
