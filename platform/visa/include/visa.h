// Our VISA I/O library: the VISA C interface the driver is written against,
// implemented over real transports (TCP raw socket, serial port, GPIB through
// linux-gpib loaded at run time). Names, types and numeric values are VISA's
// published ones so that driver code reads as ordinary VISA code and can be
// linked against a system VISA library instead.
#ifndef QARNEL_VISA_H
#define QARNEL_VISA_H

#include "visatype.h"

// Reported as VI_ATTR_RSRC_SPEC_VERSION. In the version layout that attributes.cpp gives (major
// from bit 20, minor in bits 8 to 19, sub-minor in bits 0 to 7), 0x00500800 reads as 5.8.0.
#define VI_SPEC_VERSION 0x00500800UL

// Completion and warning codes.
#define VI_SUCCESS_EVENT_EN ((ViStatus)0x3FFF0002L)
// These codes have bit 31 clear, so as a signed ViStatus they are positive. Code that treats only
// status < 0 as failure, as the transports do, lets them through as success.
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003L)
// A read that stopped on VI_ATTR_TERMCHAR while VI_ATTR_TERMCHAR_EN is set completes with this
// code rather than VI_SUCCESS. VI_SUCCESS_MAX_CNT is a read that filled the count it was given.
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005L)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006L)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004L)
#define VI_SUCCESS_NESTED_SHARED ((ViStatus)0x3FFF0099L)
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009AL)
#define VI_WARN_NULL_OBJECT ((ViStatus)0x3FFF0082L)
#define VI_WARN_NSUP_ATTR_STATE ((ViStatus)0x3FFF0084L)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085L)

// Error codes.
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000L)
// Every error code starts with 0xBFFF, so bit 31 is set and each one is negative as a 32-bit
// ViStatus.
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000EL)
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000FL)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010L)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011L)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012L)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013L)
// A poll wait returns this when its Deadline ends before the descriptor is ready. drainUntilQuiet
// returns it when the line does not fall quiet in time.
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015L)
#define VI_ERROR_CLOSING_FAILED ((ViStatus)0xBFFF0016L)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001DL)
// checkValue returns this for a value outside a row's minimum and maximum, or for one missing from
// the row's supportedValues mask.
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001EL)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001FL)
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020L)
#define VI_ERROR_INV_ACCESS_KEY ((ViStatus)0xBFFF0021L)
#define VI_ERROR_INV_EVENT ((ViStatus)0xBFFF0026L)
#define VI_ERROR_INV_MECH ((ViStatus)0xBFFF0027L)
#define VI_ERROR_NENABLED ((ViStatus)0xBFFF002FL)
#define VI_ERROR_INV_SETUP ((ViStatus)0xBFFF003AL)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003CL)
#define VI_ERROR_INV_MASK ((ViStatus)0xBFFF003DL)
#define VI_ERROR_IO ((ViStatus)0xBFFF003EL)
#define VI_ERROR_NLISTENERS ((ViStatus)0xBFFF005FL)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067L)
#define VI_ERROR_ASRL_PARITY ((ViStatus)0xBFFF006AL)
#define VI_ERROR_ASRL_FRAMING ((ViStatus)0xBFFF006BL)
#define VI_ERROR_ASRL_OVERRUN ((ViStatus)0xBFFF006CL)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071L)
#define VI_ERROR_RSRC_BUSY ((ViStatus)0xBFFF0072L)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078L)
#define VI_ERROR_INV_PROT ((ViStatus)0xBFFF0079L)
#define VI_ERROR_INV_LENGTH ((ViStatus)0xBFFF0083L)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009CL)
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009EL)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6L)

// Attributes.
#define VI_ATTR_RSRC_CLASS 0xBFFF0001UL
// Each attribute here whose id starts with 0xBFFF (class, name, manufacturer, TCP/IP address,
// device name) is a Text row in the attribute table. The 0x3FFF ones are kept as numbers.
#define VI_ATTR_RSRC_NAME 0xBFFF0002UL
#define VI_ATTR_RSRC_IMPL_VERSION 0x3FFF0003UL
#define VI_ATTR_RSRC_LOCK_STATE 0x3FFF0004UL
#define VI_ATTR_MAX_QUEUE_LENGTH 0x3FFF0005UL
#define VI_ATTR_USER_DATA 0x3FFF0007UL
#define VI_ATTR_SEND_END_EN 0x3FFF0016UL
#define VI_ATTR_TERMCHAR 0x3FFF0018UL
// Counted in milliseconds, and every session starts at 2000. One operation takes a single Deadline
// from it, so the budget covers all of its system calls together.
#define VI_ATTR_TMO_VALUE 0x3FFF001AUL
#define VI_ATTR_IO_PROT 0x3FFF001CUL
#define VI_ATTR_DMA_ALLOW_EN 0x3FFF001EUL
#define VI_ATTR_ASRL_BAUD 0x3FFF0021UL
#define VI_ATTR_ASRL_DATA_BITS 0x3FFF0022UL
#define VI_ATTR_ASRL_PARITY 0x3FFF0023UL
#define VI_ATTR_ASRL_STOP_BITS 0x3FFF0024UL
#define VI_ATTR_ASRL_FLOW_CNTRL 0x3FFF0025UL
#define VI_ATTR_TERMCHAR_EN 0x3FFF0038UL
#define VI_ATTR_ASRL_AVAIL_NUM 0x3FFF00ACUL
#define VI_ATTR_ASRL_END_IN 0x3FFF00B3UL
#define VI_ATTR_ASRL_END_OUT 0x3FFF00B4UL
#define VI_ATTR_RM_SESSION 0x3FFF00C4UL
#define VI_ATTR_RSRC_SPEC_VERSION 0x3FFF0170UL
#define VI_ATTR_INTF_TYPE 0x3FFF0171UL
#define VI_ATTR_GPIB_PRIMARY_ADDR 0x3FFF0172UL
#define VI_ATTR_GPIB_SECONDARY_ADDR 0x3FFF0173UL
#define VI_ATTR_RSRC_MANF_NAME 0xBFFF0174UL
#define VI_ATTR_INTF_NUM 0x3FFF0176UL
#define VI_ATTR_FILE_APPEND_EN 0x3FFF0192UL
#define VI_ATTR_TCPIP_ADDR 0xBFFF0195UL
#define VI_ATTR_TCPIP_PORT 0x3FFF0197UL
#define VI_ATTR_TCPIP_DEVICE_NAME 0xBFFF0199UL
#define VI_ATTR_TCPIP_NODELAY 0x3FFF019AUL
#define VI_ATTR_TCPIP_KEEPALIVE 0x3FFF019BUL

// Attribute values.
#define VI_TMO_IMMEDIATE 0L
// Deadline treats this value as no limit and passes -1 to poll(). VI_TMO_IMMEDIATE (0) gives a
// deadline that has already come, so poll() only checks.
#define VI_TMO_INFINITE 0xFFFFFFFFUL
#define VI_NO_LOCK 0
#define VI_EXCLUSIVE_LOCK 1
#define VI_SHARED_LOCK 2
#define VI_LOAD_CONFIG 4
#define VI_INTF_GPIB 1
#define VI_INTF_ASRL 4
#define VI_INTF_TCPIP 6
// This is the initial value of VI_ATTR_GPIB_SECONDARY_ADDR, meaning the device uses no secondary
// address.
#define VI_NO_SEC_ADDR 0xFFFF
#define VI_ASRL_PAR_NONE 0
#define VI_ASRL_PAR_ODD 1
#define VI_ASRL_PAR_EVEN 2
#define VI_ASRL_PAR_MARK 3
#define VI_ASRL_PAR_SPACE 4
// Stop bits are counted in tenths. The attribute table allows 10 to 20 but has only 10 and 20 in
// its mask, so 15 is refused.
#define VI_ASRL_STOP_ONE 10
#define VI_ASRL_STOP_ONE5 15
#define VI_ASRL_STOP_TWO 20
// The flow modes are separate bits, but the table's range is 0 to 3, so VI_ASRL_FLOW_DTR_DSR (4)
// is refused.
#define VI_ASRL_FLOW_NONE 0
#define VI_ASRL_FLOW_XON_XOFF 1
#define VI_ASRL_FLOW_RTS_CTS 2
#define VI_ASRL_FLOW_DTR_DSR 4
// VI_ATTR_ASRL_END_IN and END_OUT take only NONE and TERMCHAR. LAST_BIT and BREAK fall inside the
// 0 to 3 range but are not in the mask.
#define VI_ASRL_END_NONE 0
#define VI_ASRL_END_LAST_BIT 1
#define VI_ASRL_END_TERMCHAR 2
#define VI_ASRL_END_BREAK 3

// VI_ATTR_IO_PROT allows 1 to 4 with only these two values in its mask, so 2 and 3 are refused.
#define VI_PROT_NORMAL 1
#define VI_PROT_4882_STRS 4
#define VI_TRIG_PROT_DEFAULT 0

// viFlush masks.
#define VI_READ_BUF 1
// The masks are distinct bits and combine with |. For example, VI_READ_BUF_DISCARD |
// VI_WRITE_BUF_DISCARD is 12.
#define VI_WRITE_BUF 2
#define VI_READ_BUF_DISCARD 4
#define VI_WRITE_BUF_DISCARD 8
#define VI_IO_IN_BUF 16
#define VI_IO_OUT_BUF 32
#define VI_IO_IN_BUF_DISCARD 64
#define VI_IO_OUT_BUF_DISCARD 128

// Events and how they are delivered.
#define VI_EVENT_IO_COMPLETION 0x3FFF2009UL
#define VI_EVENT_TRIG 0xBFFF200AUL
#define VI_EVENT_SERVICE_REQ 0x3FFF200BUL
#define VI_EVENT_CLEAR 0x3FFF200DUL
#define VI_EVENT_EXCEPTION 0xBFFF200EUL
#define VI_EVENT_GPIB_CIC 0x3FFF2012UL
#define VI_EVENT_GPIB_TALK 0x3FFF2013UL
#define VI_EVENT_GPIB_LISTEN 0x3FFF2014UL
#define VI_EVENT_TCPIP_CONNECT 0x3FFF2036UL
#define VI_ALL_ENABLED_EVENTS 0x3FFF7FFFUL
// Mechanisms are bits, so one call can name several. VI_ALL_MECH sets all 16 bits of the ViUInt16
// mechanism.
#define VI_QUEUE 1
#define VI_HNDLR 2
#define VI_SUSPEND_HNDLR 4
#define VI_ALL_MECH 0xFFFF

// copyOut writes at most VI_FIND_BUFLEN - 1 characters plus the NUL, so each text buffer a caller
// passes must hold 256 bytes.
#define VI_FIND_BUFLEN 256

#ifdef __cplusplus
extern "C" {
#endif

// Each function returns VI_SUCCESS (0), a positive completion or warning code, or a negative
// error. Sessions are 32-bit ViObject numbers, not pointers.
ViStatus viOpenDefaultRM(ViPSession vi);
ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi);
ViStatus viClose(ViObject vi);
ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue);
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]);
ViStatus viUnlock(ViSession vi);
// retCnt receives the number of bytes stored in buf, which is at most cnt.
ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus viClear(ViSession vi);
ViStatus viFlush(ViSession vi, ViUInt16 mask);
ViStatus viReadSTB(ViSession vi, ViPUInt16 status);
ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol);

ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum);
ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum,
                       ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]);
// desc receives the first match and retCnt the count of matches. viFindNext hands out the rest,
// one per call.
ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]);
ViStatus viFindNext(ViFindList vi, ViChar desc[]);

ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter context);
ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout, ViPEventType outEventType,
                       ViPEvent outContext);

#ifdef __cplusplus
}
#endif

#endif
