// VISA base types, by their published names and widths.
#ifndef QARNEL_VISATYPE_H
#define QARNEL_VISATYPE_H

#include <stdint.h>

typedef uint32_t ViUInt32;
typedef int32_t ViInt32;
typedef uint16_t ViUInt16;
typedef int16_t ViInt16;
typedef uint8_t ViUInt8;
typedef int8_t ViInt8;
typedef char ViChar;
typedef unsigned char ViByte;
typedef void *ViAddr;
typedef float ViReal32;
typedef double ViReal64;
// This type is sixteen bits wide. copyOut stores Boolean attributes at this width, so the caller's
// variable must be a ViBoolean, not a bool.
typedef ViUInt16 ViBoolean;

typedef ViUInt32 *ViPUInt32;
typedef ViInt32 *ViPInt32;
typedef ViUInt16 *ViPUInt16;
typedef ViInt16 *ViPInt16;
typedef ViUInt8 *ViPUInt8;
typedef ViChar *ViPChar;
typedef ViByte *ViPByte;
typedef ViByte *ViBuf;
typedef ViByte *ViPBuf;
typedef const ViByte *ViConstBuf;
typedef ViReal64 *ViPReal64;
typedef ViBoolean *ViPBoolean;
typedef ViAddr *ViPAddr;

typedef ViChar *ViString;
typedef const ViChar *ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViString ViKeyId;
typedef ViConstString ViConstKeyId;
typedef ViChar *ViPString;

// This type is signed, so a status with bit 31 set, as every VI_ERROR_ code has, is negative,
// while the success and warning codes are not.
typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViSession *ViPSession;
typedef ViUInt32 ViAttr;
typedef ViUInt32 ViAccessMode;
typedef ViUInt32 ViEventType;
typedef ViEventType *ViPEventType;
typedef ViObject ViEvent;
typedef ViEvent *ViPEvent;
typedef ViObject ViFindList;
typedef ViFindList *ViPFindList;
typedef ViUInt32 ViEventFilter;
typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
// This type is as wide as a pointer, so VI_ATTR_USER_DATA can hold an address and one ViAttrState
// can carry a value of any attribute type.
typedef uintptr_t ViAttrState;

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0
#define VI_SUCCESS 0L

#endif
