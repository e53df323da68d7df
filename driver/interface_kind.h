// The kind of interface a session runs on, told by its resource name. It
// decides the session's serial or LAN settings at opening, and whether its
// command texts end in "\r\n": VISA ends messages itself on GPIB (END) and
// serial (carriage return), but not on a LAN raw socket. Each session has
// its own kind, read from the session itself, so sessions of different
// kinds can be open side by side.
#ifndef KORVATEP_INTERFACE_KIND_H
#define KORVATEP_INTERFACE_KIND_H

#include <string_view>

#include "visatype.h"

namespace korvatep {

enum class InterfaceKind { Gpib, Serial, LanSocket };  // GPIB also stands for any resource of no other kind

// "ASRL" (tested first) marks a serial port, "TCPIP" a LAN socket, in any case.
InterfaceKind interfaceKindOf(std::string_view resourceName);

// The terminator that the kind of `session` needs after each command text,
// from the interface type VISA keeps with the session.
std::string_view commandTerminatorOf(ViSession session);

}  // namespace korvatep

#endif
