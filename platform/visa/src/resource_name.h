// Resource names this library opens, taken apart into what a backend needs.
//
//   TCPIP[board]::host::port::SOCKET   host: a name, an IPv4 literal, or an
//                                      IPv6 literal, bare (TCPIP::::1::5025::SOCKET)
//                                      or in brackets (TCPIP::[::1]::5025::SOCKET)
//   TCPIP[board]::host[::device][::INSTR]
//                                      a VXI-11 device; device "inst0" by default,
//                                      "gpib0,5" behind a LAN/GPIB gateway; an IPv6
//                                      host in brackets
//   ASRLn[::INSTR]                     serial port n, n >= 1: /dev/ttyS(n-1),
//                                      so COM1 is /dev/ttyS0
//   ASRL/dev/path[::INSTR]             any serial device, pseudo-terminals included
//   GPIB[board]::primary[::secondary][::INSTR]
//
// Keywords are case-insensitive; device paths and host names are kept as given.
// A name whose expanded form does not fit a resource-name buffer
// (VI_FIND_BUFLEN, with its terminating zero) is not taken.
#ifndef QARNEL_VISA_RESOURCE_NAME_H
#define QARNEL_VISA_RESOURCE_NAME_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "visa.h"

namespace visa_impl {

enum class Interface { Gpib, Serial, TcpSocket, Vxi11 };

struct ResourceAddress {
    Interface interface = Interface::TcpSocket;
    // The interface board number (VI_ATTR_INTF_NUM): n of TCPIPn and GPIBn,
    // the port number of ASRLn, 0 for a serial device named by its path.
    unsigned board = 0;
    std::string resourceClass = "INSTR";  // or "SOCKET"
    // The name in VISA's expanded form: board number and resource class
    // written out, keywords in upper case ("TCPIP0::host::5025::SOCKET").
    std::string canonicalName;
    // One text per physical resource: sessions with the same identity share
    // one exclusive lock.
    std::string identity;

    std::string devicePath;  // serial

    unsigned primaryAddress = 0;  // GPIB
    std::optional<unsigned> secondaryAddress;

    std::string host;  // TCP and VXI-11, without brackets
    std::uint16_t port = 0;

    std::string device;  // VXI-11: the device name create_link asks for
};

// A pure function of the name: no I/O, nothing kept between calls, never a
// read outside `name`. Nothing for a name it does not take.
std::optional<ResourceAddress> parseResourceName(std::string_view name);

// VI_ATTR_INTF_TYPE of the interface (VI_INTF_TCPIP...).
ViUInt16 interfaceType(Interface interface);

// The serial device behind port number n of "ASRLn".
std::string serialDeviceForPort(unsigned port);

}  // namespace visa_impl

#endif
