// Bits of the supply's status registers.
#ifndef KORVATEP_SIM_STATUS_BITS_H
#define KORVATEP_SIM_STATUS_BITS_H

namespace sim {

namespace stb {  // status byte and service request enable
inline constexpr unsigned protectionEvent = 0x02;
inline constexpr unsigned errorQueue = 0x04;
inline constexpr unsigned messageAvailable = 0x10;
inline constexpr unsigned eventStatus = 0x20;
inline constexpr unsigned requestService = 0x40;
}  // namespace stb

namespace esr {  // standard event status and its enable
inline constexpr unsigned operationComplete = 0x01;
inline constexpr unsigned queryError = 0x04;
inline constexpr unsigned deviceError = 0x08;
inline constexpr unsigned executionError = 0x10;
inline constexpr unsigned commandError = 0x20;
inline constexpr unsigned powerOn = 0x80;
}  // namespace esr

namespace prot {  // protection event, enable and condition
inline constexpr unsigned constantVoltage = 0x01;
inline constexpr unsigned constantCurrent = 0x02;
inline constexpr unsigned hardwareFault = 0x04;
inline constexpr unsigned overVoltage = 0x08;
inline constexpr unsigned overTemperature = 0x10;
inline constexpr unsigned externalShutdown = 0x20;
inline constexpr unsigned foldback = 0x40;
inline constexpr unsigned programmingError = 0x80;
}  // namespace prot

}  // namespace sim

#endif
