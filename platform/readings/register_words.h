// Short words for the bits of the supply's status registers, one table per
// register, and what the protection condition register says about the
// output: its regulation mode and the protections that have tripped.
#ifndef KORVATEP_READINGS_REGISTER_WORDS_H
#define KORVATEP_READINGS_REGISTER_WORDS_H

#include <span>
#include <string>
#include <vector>

namespace readings {

struct RegisterBit {
    unsigned mask;
    const char *word;  // short, upper case, no blanks: usable as a flag
};

namespace protectionBit {  // protection event, enable and condition registers
inline constexpr unsigned constantVoltage = 0x01;
inline constexpr unsigned constantCurrent = 0x02;
inline constexpr unsigned hardwareFault = 0x04;
inline constexpr unsigned overVoltage = 0x08;
inline constexpr unsigned overTemperature = 0x10;
inline constexpr unsigned externalShutdown = 0x20;
inline constexpr unsigned foldback = 0x40;
inline constexpr unsigned programmingError = 0x80;
// The protections that switch the output off when they trip.
inline constexpr unsigned outputTrips = hardwareFault | overVoltage | overTemperature | externalShutdown | foldback;
}  // namespace protectionBit

// Status byte and service request enable: PROT EAV MAV ESB RQS.
std::span<const RegisterBit> statusByteBits();
// Standard event status and its enable: OPC QYE DDE EXE CME PON.
std::span<const RegisterBit> standardEventBits();
// Protection registers: CV CC FAULT OVP OTP SHUTDOWN FOLD PROGERR.
std::span<const RegisterBit> protectionBits();

// The words of the set bits, lowest bit first; bits without a word are skipped.
std::vector<std::string> registerWords(unsigned value, std::span<const RegisterBit> bits);

// The protections that have tripped: every protection bit set in `condition`
// except the two regulation-mode bits (CV, CC).
std::vector<std::string> protectionTrips(unsigned condition);

// "OFF" when the output is off, else "CV" or "CC" from the condition
// register's mode bits, else "" (neither bit set).
std::string regulationMode(unsigned condition, bool outputOn);

// Words joined by `separator`, "" for none.
std::string joinWords(const std::vector<std::string> &words, const std::string &separator);

}  // namespace readings

#endif
