/*
 * Turns a failed instrument open into a sentence for the operator by scanning a table of status
 * and interface-kind pairs in order, filling in the resource name. With no matching row, it falls
 * back to the status in hexadecimal followed by the driver's reason.
 */
#include "open_failure.h"

#include <cstdio>

#include "visa.h"

namespace {

// Compared with the interfaceKind the caller passes; 0 matches every kind.
constexpr int kAnyInterface = 0, kSerial = 2, kLan = 3;

struct Explanation {
    ViStatus status;
    int interfaceKind;     // the kind it applies to, kAnyInterface for all
    const char *sentence;  // "%s" is the resource name
};

// The open failures the panel can meet, first match wins.
constexpr Explanation kExplanations[] = {
    {VI_ERROR_RSRC_BUSY, kAnyInterface,
     "%s is in use by another program. Stop that program, or share the chain through korvatep-gateway "
     "(docs/gateway.md)"},
    {VI_ERROR_RSRC_NFOUND, kSerial, "There is no serial port %s. Check the port's name, or choose another interface"},
    {VI_ERROR_SYSTEM_ERROR, kSerial,
     "%s cannot be opened: permission denied. Ask for access to the port (the dialout group), or choose another "
     "interface"},
    {VI_ERROR_RSRC_NFOUND, kLan,
     "%s cannot be reached: the host is unknown or unreachable, or nothing listens on that port. Check the host, "
     "the port and that the instrument is on"},
    {VI_ERROR_RSRC_NFOUND, kAnyInterface, "No instrument is found at %s. Check its address and that it is on"},
    {VI_ERROR_RSRC_LOCKED, kAnyInterface,
     "%s was taken by another program's lock while connecting; nothing was reset. Choose it again to connect "
     "without a reset, or wait until that program has finished"},
    {VI_ERROR_TMO, kAnyInterface,
     "%s did not answer in time. Check that the instrument is on and connected, and its address"},
};

}  // namespace

// The first match wins, so kind-specific rows must precede the any-kind row for the same status.
// For example, RSRC_NFOUND with kind 1 passes over the serial and LAN rows and gets "No instrument
// is found at ...".
std::string openFailureText(const std::string &resource, int interfaceKind, ViStatus status,
                            const std::string &reason) {
    char text[1024];
    for (const Explanation &explanation : kExplanations) {
        if (explanation.status != status) continue;
        if (explanation.interfaceKind != kAnyInterface && explanation.interfaceKind != interfaceKind) continue;
        // Each sentence is the format itself with exactly one %s; the result is cut at 1023
        // characters.
        std::snprintf(text, sizeof text, explanation.sentence, resource.c_str());
        return text;
    }
    // The cast prints a negative status as its 32-bit pattern, so -1 shows as FFFFFFFF.
    std::snprintf(text, sizeof text, "Initializing KORVATEP Session/Instrument - %08X\n%s",
                  static_cast<unsigned>(status), reason.c_str());
    return text;
}
