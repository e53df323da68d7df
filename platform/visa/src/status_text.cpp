// viStatusDesc: one line of text for every status this library defines.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "visa.h"

namespace {

// Pairs a status with its description; each text begins with the status's own macro name followed
// by one sentence.
struct StatusText {
    ViStatus status;
    const char *text;
};

// Spliced into the VI_ERROR_LIBRARY_NFOUND entry by string-literal concatenation, so that entry
// reads as one line naming the missing GPIB library.
#define QARNEL_LINUX_GPIB_MISSING \
    "linux-gpib is not installed (libgpib.so.0 could not be loaded), so GPIB resources cannot be opened."

// Searched linearly and the first match wins, so entries need no particular order, but a status
// listed twice would only ever show its first text. A status absent here is still answered, as
// unknown, rather than rejected.
constexpr StatusText kTexts[] = {
    {VI_SUCCESS, "VI_SUCCESS: The operation completed successfully."},
    {VI_SUCCESS_EVENT_EN, "VI_SUCCESS_EVENT_EN: The event was already enabled."},
    {VI_SUCCESS_EVENT_DIS, "VI_SUCCESS_EVENT_DIS: The events were already disabled (this library offers none)."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR: The read ended at the termination character."},
    {VI_SUCCESS_MAX_CNT,
     "VI_SUCCESS_MAX_CNT: The read filled the requested count; the rest of the message is kept for the next read."},
    {VI_SUCCESS_QUEUE_EMPTY, "VI_SUCCESS_QUEUE_EMPTY: The queue was already empty."},
    {VI_SUCCESS_NESTED_EXCLUSIVE,
     "VI_SUCCESS_NESTED_EXCLUSIVE: The session already held the exclusive lock; it now holds it once more."},
    {VI_SUCCESS_NESTED_SHARED,
     "VI_SUCCESS_NESTED_SHARED: The session already held a shared lock; it now holds it once more."},
    {VI_WARN_NULL_OBJECT, "VI_WARN_NULL_OBJECT: The object to close was VI_NULL; nothing was closed."},
    {VI_WARN_NSUP_ATTR_STATE, "VI_WARN_NSUP_ATTR_STATE: The attribute value is accepted but has no effect here."},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS: The status code is not known to this VISA library."},
    {VI_ERROR_SYSTEM_ERROR,
     "VI_ERROR_SYSTEM_ERROR: The operating system refused the operation (for a serial port: check the permission to "
     "open the device, e.g. membership in the dialout group)."},
    {VI_ERROR_INV_OBJECT,
     "VI_ERROR_INV_OBJECT: The session or object handle is not valid (never opened, or already closed)."},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED: Another session holds the exclusive lock of this resource."},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR: The expression is not valid."},
    {VI_ERROR_RSRC_NFOUND,
     "VI_ERROR_RSRC_NFOUND: The resource is not present: no such device, host or port, or the connection was refused."},
    {VI_ERROR_INV_RSRC_NAME,
     "VI_ERROR_INV_RSRC_NAME: The resource name is not valid. Accepted: TCPIP[n]::host::port::SOCKET, ASRLn[::INSTR], "
     "ASRL/dev/path[::INSTR], GPIB[n]::addr[::secondary][::INSTR]."},
    {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE: The access mode is not valid."},
    {VI_ERROR_TMO, "VI_ERROR_TMO: The time-out expired before the operation completed."},
    {VI_ERROR_CLOSING_FAILED, "VI_ERROR_CLOSING_FAILED: The session could not be closed."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR: The attribute is not supported by this session."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE: The attribute value is not supported by this session."},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY: The attribute can be read but not set."},
    {VI_ERROR_INV_LOCK_TYPE, "VI_ERROR_INV_LOCK_TYPE: The lock type is not valid."},
    {VI_ERROR_INV_EVENT,
     "VI_ERROR_INV_EVENT: The event type is not supported by this session (this library offers no events)."},
    {VI_ERROR_INV_MECH, "VI_ERROR_INV_MECH: The event mechanism is not valid for this call."},
    {VI_ERROR_NENABLED, "VI_ERROR_NENABLED: No event is enabled on this session, so none can be waited for."},
    {VI_ERROR_INV_MASK,
     "VI_ERROR_INV_MASK: The flush mask names no operation, an unknown one, or both ways of one buffer."},
    {VI_ERROR_INV_PROT, "VI_ERROR_INV_PROT: The protocol is not valid (a trigger takes VI_TRIG_PROT_DEFAULT)."},
    {VI_ERROR_INV_ACCESS_KEY, "VI_ERROR_INV_ACCESS_KEY: The access key is not valid."},
    {VI_ERROR_INV_SETUP, "VI_ERROR_INV_SETUP: The settings of the session are inconsistent."},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC: Not enough memory for the operation."},
    {VI_ERROR_IO, "VI_ERROR_IO: An input/output error occurred on the interface."},
    {VI_ERROR_NLISTENERS, "VI_ERROR_NLISTENERS: No device listens at this GPIB address."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER: The operation is not supported by this session (shared locks included)."},
    {VI_ERROR_ASRL_PARITY, "VI_ERROR_ASRL_PARITY: A parity error occurred on the serial line."},
    {VI_ERROR_ASRL_FRAMING, "VI_ERROR_ASRL_FRAMING: A framing error occurred on the serial line."},
    {VI_ERROR_ASRL_OVERRUN, "VI_ERROR_ASRL_OVERRUN: Received serial data was lost (overrun)."},
    {VI_ERROR_USER_BUF, "VI_ERROR_USER_BUF: A buffer or output argument passed in is not valid (null)."},
    {VI_ERROR_RSRC_BUSY,
     "VI_ERROR_RSRC_BUSY: The resource is in use by another session or program (a serial port is opened exclusively)."},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER: A parameter value is not valid."},
    {VI_ERROR_INV_LENGTH, "VI_ERROR_INV_LENGTH: The length is not valid."},
    {VI_ERROR_SESN_NLOCKED, "VI_ERROR_SESN_NLOCKED: The session holds no lock to release."},
    {VI_ERROR_LIBRARY_NFOUND,
     "VI_ERROR_LIBRARY_NFOUND: A library needed for this interface is missing: " QARNEL_LINUX_GPIB_MISSING},
    {VI_ERROR_CONN_LOST,
     "VI_ERROR_CONN_LOST: The connection was lost: the instrument closed or reset it, or the line hung up."},
};

}  // namespace

// The ViObject argument is ignored, so a status reads the same on every session. desc must have
// room for VI_FIND_BUFLEN characters, the bound both writes below use.
extern "C" ViStatus viStatusDesc(ViObject, ViStatus status, ViChar desc[]) {
    // A null buffer is the only input refused; an unknown status still gets text, with a warning.
    if (!desc) return VI_ERROR_USER_BUF;
    // Compares by value alone, so successes, warnings and errors share one lookup.
    const auto found = std::find_if(std::begin(kTexts), std::end(kTexts),
                                    [status](const StatusText &entry) { return entry.status == status; });
    if (found == std::end(kTexts)) {
        // The status's bits are printed as eight hex digits; example: -1 becomes "Unknown status
        // code 0xFFFFFFFF.". The warning tells the caller the text is generic.
        std::snprintf(desc, VI_FIND_BUFLEN, "Unknown status code 0x%08X.", static_cast<unsigned>(status));
        return VI_WARN_UNKNOWN_STATUS;
    }
    // Copied through "%s" so a percent sign in a text is printed rather than read as a format; a
    // text longer than VI_FIND_BUFLEN minus one is cut off, and snprintf still terminates it.
    std::snprintf(desc, VI_FIND_BUFLEN, "%s", found->text);
    return VI_SUCCESS;
}
