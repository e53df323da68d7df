// The driver-wide kind of the most recently opened session. It decides
// whether command texts end in "\r\n": VISA ends messages itself on GPIB
// (END) and serial (carriage return), but not on a LAN raw socket.
#ifndef KORVATEP_INTERFACE_KIND_H
#define KORVATEP_INTERFACE_KIND_H

#include <atomic>
#include <string_view>

#include "visatype.h"

namespace korvatep {

inline constexpr ViInt16 interfaceGpib = 1;  // also any resource of no other kind
inline constexpr ViInt16 interfaceSerial = 2;
inline constexpr ViInt16 interfaceLanSocket = 3;

// Written only by KORVATEP_init; read by every command text.
extern std::atomic<ViInt16> interfaceType;

inline std::string_view commandTerminator() {
    return interfaceType.load() == interfaceLanSocket ? std::string_view("\r\n") : std::string_view();
}

}  // namespace korvatep

#endif
