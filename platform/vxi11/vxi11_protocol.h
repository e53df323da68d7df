// The VXI-11 numbers that the generated vxi11.h leaves as plain ints: the
// flags of a call, the reasons a read ended, the error codes, and the port
// mapper's. Shared by our VISA library's VXI-11 backend and korvatep-gateway.
#pragma once

#include <cstdint>

namespace vxi11 {

// Device_Flags bits.
inline constexpr int32_t kFlagWaitLock = 0x01;   // wait up to lock_timeout for the lock
inline constexpr int32_t kFlagEnd = 0x08;        // this write ends a message (EOI)
inline constexpr int32_t kFlagTermCharSet = 0x80;  // a read ends at termChar too

// Device_ReadResp reason bits. A read that ends with kReasonRequestSize
// alone is followed by another read; the message is whole at kReasonEnd (or
// kReasonTermChar when a termination character was asked for).
inline constexpr int32_t kReasonRequestSize = 0x01;
inline constexpr int32_t kReasonTermChar = 0x02;
inline constexpr int32_t kReasonEnd = 0x04;

// Device_ErrorCode values.
enum Error : int32_t {
  kNoError = 0,
  kSyntaxError = 1,
  kDeviceNotAccessible = 3,
  kInvalidLinkIdentifier = 4,
  kParameterError = 5,
  kChannelNotEstablished = 6,
  kOperationNotSupported = 8,
  kOutOfResources = 9,
  kDeviceLockedByAnotherLink = 11,
  kNoLockHeldByThisLink = 12,
  kIoTimeout = 15,
  kIoError = 17,
  kInvalidAddress = 21,
  kAbort = 23,
  kChannelAlreadyEstablished = 29,
};

// The port mapper (program 100000, version 2) on its well-known port; its
// GETPORT call (procedure 3) gives a program's TCP port (protocol 6).
inline constexpr uint32_t kPortMapperProgram = 100000;
inline constexpr uint32_t kPortMapperVersion = 2;
inline constexpr uint32_t kPortMapperGetPort = 3;
inline constexpr uint16_t kPortMapperPort = 111;
inline constexpr uint32_t kProtocolTcp = 6;

}  // namespace vxi11
