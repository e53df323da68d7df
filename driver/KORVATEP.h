/*
 * KORVATEP instrument driver for Balmique programmable DC power supplies and
 * chains of up to 31 units behind one interface.
 *
 * Every function takes the session returned by KORVATEP_init and, except
 * the session-wide ones, the unit address text `channel` ("1" to "31", "0"
 * for a trigger to all units, "" for the default unit). It returns a
 * ViStatus: negative an error, 0 success, positive a warning or completion
 * code. Results come back through out-parameters, which are written only
 * by an exchange that succeeded (KORVATEP_ModelQuery presets its ratings to
 * 0.0 and KORVATEP_ModeQuery gives -1 on failure).
 *
 * Text outputs that receive an instrument reply need room for 129
 * characters (128 bytes of reply and the closing NUL).
 */
#ifndef KORVATEP_H
#define KORVATEP_H

#include "visa.h"
#include "visatype.h"

#if defined(KORVATEP_BUILDING_LIBRARY)
/* When KORVATEP_BUILDING_LIBRARY is defined, each declaration below gets default visibility and is
   exported from the shared library; elsewhere the macro expands to nothing. */
#define KORVATEP_API __attribute__((visibility("default")))
#else
#define KORVATEP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* VXIplug&play instrument-driver completion and error codes. */
#define VI_WARN_NSUP_ID_QUERY ((ViStatus)0x3FFC0101L)
/* The VI_WARN_NSUP_* values have the top bit clear, so as ViStatus they are positive and, by the
   rule above, warnings rather than errors. */
#define VI_WARN_NSUP_RESET ((ViStatus)0x3FFC0102L)
#define VI_WARN_NSUP_SELF_TEST ((ViStatus)0x3FFC0103L)
#define VI_WARN_NSUP_ERROR_QUERY ((ViStatus)0x3FFC0104L)
#define VI_WARN_NSUP_REV_QUERY ((ViStatus)0x3FFC0105L)
/* Every VI_ERROR_* and KORVATEP_ERROR_* value has the top bit set, so a test of status < 0 catches
   each of them. */
#define VI_ERROR_PARAMETER1 ((ViStatus)0xBFFC0001L)
#define VI_ERROR_PARAMETER2 ((ViStatus)0xBFFC0002L)
#define VI_ERROR_PARAMETER3 ((ViStatus)0xBFFC0003L)
#define VI_ERROR_PARAMETER4 ((ViStatus)0xBFFC0004L)
#define VI_ERROR_PARAMETER5 ((ViStatus)0xBFFC0005L)
#define VI_ERROR_PARAMETER6 ((ViStatus)0xBFFC0006L)
#define VI_ERROR_PARAMETER7 ((ViStatus)0xBFFC0007L)
#define VI_ERROR_PARAMETER8 ((ViStatus)0xBFFC0008L)
/* The driver's own codes below start at 0x800 in the low half, clear of the standard codes in this
   group. */
#define VI_ERROR_FAIL_ID_QUERY ((ViStatus)0xBFFC0011L)
#define VI_ERROR_INV_RESPONSE ((ViStatus)0xBFFC0012L)

#define KORVATEP_ERROR_FILE_OPEN ((ViStatus)0xBFFC0800L)
#define KORVATEP_ERROR_FILE_WRITE ((ViStatus)0xBFFC0801L)
#define KORVATEP_ERROR_INTERPRETING_RESPONSE ((ViStatus)0xBFFC0803L)
/* A real-valued reading (measured value, setpoint, protection, soft limit,
   power-on value, protection delay) whose reply does not begin with a
   finite decimal number: nothing is stored. KORVATEP_errorMessage of the
   session names the reply. */
#define KORVATEP_ERROR_NOT_A_NUMBER ((ViStatus)0xBFFC0804L)

/* Trigger types of KORVATEP_SendSWTrigger. */
#define KORVATEP_TRIGGER_VOLTAGE 1
#define KORVATEP_TRIGGER_CURRENT 2
#define KORVATEP_TRIGGER_VOLTAGE_AND_CURRENT 3
#define KORVATEP_TRIGGER_RAMP 4

/* Session, transport and IEEE 488.2 common operations. */
KORVATEP_API ViStatus KORVATEP_init(ViConstRsrc resourceName, ViBoolean idQueryFlag, ViBoolean resetFlag,
                                    ViPSession session);
/* close and initCleanUp are session-wide and take no channel. */
KORVATEP_API ViStatus KORVATEP_close(ViSession session);
KORVATEP_API ViStatus KORVATEP_initCleanUp(ViSession rmSession, ViPSession session, ViStatus currentStatus);
KORVATEP_API ViStatus KORVATEP_reset(ViSession session, const ViChar channel[]);
KORVATEP_API ViStatus KORVATEP_clear(ViSession session, const ViChar channel[]);
/* idText receives the unit's reply, so it needs the 129-character room. */
KORVATEP_API ViStatus KORVATEP_idQuery(ViSession session, const ViChar channel[], ViChar idText[]);
KORVATEP_API ViStatus KORVATEP_revisionQuery(ViSession session, const ViChar channel[], ViChar driverRevision[],
                                             ViChar instrumentRevision[]);

/* Range checkers: VI_TRUE when the value lies outside its bounds. */
KORVATEP_API ViBoolean KORVATEP_invalidViBooleanRange(ViBoolean value);
/* Each takes the value first, then minimum and maximum: KORVATEP_invalidViInt16Range(5, 0, 3)
   gives VI_TRUE, since 5 lies above 3. */
KORVATEP_API ViBoolean KORVATEP_invalidViInt16Range(ViInt16 value, ViInt16 minimum, ViInt16 maximum);
KORVATEP_API ViBoolean KORVATEP_invalidViInt32Range(ViInt32 value, ViInt32 minimum, ViInt32 maximum);
KORVATEP_API ViBoolean KORVATEP_invalidViUInt8Range(ViUInt8 value, ViUInt8 minimum, ViUInt8 maximum);
KORVATEP_API ViBoolean KORVATEP_invalidViUInt16Range(ViUInt16 value, ViUInt16 minimum, ViUInt16 maximum);
KORVATEP_API ViBoolean KORVATEP_invalidViUInt32Range(ViUInt32 value, ViUInt32 minimum, ViUInt32 maximum);
KORVATEP_API ViBoolean KORVATEP_invalidViReal32Range(ViReal32 value, ViReal32 minimum, ViReal32 maximum);
KORVATEP_API ViBoolean KORVATEP_invalidViReal64Range(ViReal64 value, ViReal64 minimum, ViReal64 maximum);

/* Setpoint, output and configuration commands. */
KORVATEP_API ViStatus KORVATEP_GenerateDCVolt(ViSession session, const ViChar channel[], ViReal64 voltage);
KORVATEP_API ViStatus KORVATEP_GenerateDCCurr(ViSession session, const ViChar channel[], ViReal64 current);
/* The ramp forms take the target and a time in one call; the plain forms take only the target
   value. */
KORVATEP_API ViStatus KORVATEP_GenerateDCVRamp(ViSession session, const ViChar channel[], ViReal64 voltage,
                                               ViReal64 time);
KORVATEP_API ViStatus KORVATEP_GenerateDCCRamp(ViSession session, const ViChar channel[], ViReal64 current,
                                               ViReal64 time);
/* Each ViBoolean setter here has a query of matching name and type below that writes *state only
   after its exchange succeeds, so a failed query leaves the caller's variable as it was. */
KORVATEP_API ViStatus KORVATEP_OutState(ViSession session, const ViChar channel[], ViBoolean state);
KORVATEP_API ViStatus KORVATEP_IsolationRelay(ViSession session, const ViChar channel[], ViBoolean state);
KORVATEP_API ViStatus KORVATEP_SenseRelay(ViSession session, const ViChar channel[], ViBoolean state);
KORVATEP_API ViStatus KORVATEP_ConfigDCVolt(ViSession session, const ViChar channel[], ViReal64 voltage);
KORVATEP_API ViStatus KORVATEP_ConfigDCCurr(ViSession session, const ViChar channel[], ViReal64 current);
KORVATEP_API ViStatus KORVATEP_ConfigDCVRamp(ViSession session, const ViChar channel[], ViReal64 voltage,
                                             ViReal64 time);
KORVATEP_API ViStatus KORVATEP_ConfigDCCRamp(ViSession session, const ViChar channel[], ViReal64 current,
                                             ViReal64 time);
KORVATEP_API ViStatus KORVATEP_ConfigOVP(ViSession session, const ViChar channel[], ViReal64 voltage);
/* Limits go in as voltage then current, the same order in which SoftLimitsQuery writes them back. */
KORVATEP_API ViStatus KORVATEP_ConfigSoftLimits(ViSession session, const ViChar channel[], ViReal64 voltageLimit,
                                                ViReal64 currentLimit);
/* Values go in as voltage, current, ovp, the order PowerOnQuery's out-parameters use. */
KORVATEP_API ViStatus KORVATEP_ConfigPowerOn(ViSession session, const ViChar channel[], ViReal64 voltage,
                                             ViReal64 current, ViReal64 ovp);
KORVATEP_API ViStatus KORVATEP_ConfigFoldback(ViSession session, const ViChar channel[], ViInt16 mode);
KORVATEP_API ViStatus KORVATEP_ConfigProtDelay(ViSession session, const ViChar channel[], ViReal64 delay);
/* Averaging counts are ViInt16 both ways: measVoltAveQuery and measCurrAveQuery write them back
   into the same type. */
KORVATEP_API ViStatus KORVATEP_ConfigVoltAve(ViSession session, const ViChar channel[], ViInt16 averaging);
KORVATEP_API ViStatus KORVATEP_ConfigCurrAve(ViSession session, const ViChar channel[], ViInt16 averaging);
/* Enable masks are one byte, the same ViUInt8 that the matching *EnableQuery calls write back
   along with a text description. */
KORVATEP_API ViStatus KORVATEP_ConfigProtEventEnable(ViSession session, const ViChar channel[], ViUInt8 mask);
KORVATEP_API ViStatus KORVATEP_ConfigStandEventEnable(ViSession session, const ViChar channel[], ViUInt8 mask);
KORVATEP_API ViStatus KORVATEP_ConfigSerReqEnable(ViSession session, const ViChar channel[], ViUInt8 mask);
KORVATEP_API ViStatus KORVATEP_VoltMode(ViSession session, const ViChar channel[], ViBoolean srqEnable);
KORVATEP_API ViStatus KORVATEP_CurrMode(ViSession session, const ViChar channel[], ViBoolean srqEnable);
KORVATEP_API ViStatus KORVATEP_NormalMode(ViSession session, const ViChar channel[]);
/* type takes one of the KORVATEP_TRIGGER_* values; with channel "0" the trigger goes to all units
   at once. */
KORVATEP_API ViStatus KORVATEP_SendSWTrigger(ViSession session, const ViChar channel[], ViInt16 type);
KORVATEP_API ViStatus KORVATEP_AbortTrigger(ViSession session, const ViChar channel[]);

/* Readback and measurement queries. */
KORVATEP_API ViStatus KORVATEP_MeasureDCVolt(ViSession session, const ViChar channel[], ViReal64 *voltage);
KORVATEP_API ViStatus KORVATEP_MeasureDCCurr(ViSession session, const ViChar channel[], ViReal64 *current);
KORVATEP_API ViStatus KORVATEP_OutputVoltQuery(ViSession session, const ViChar channel[], ViReal64 *voltage);
KORVATEP_API ViStatus KORVATEP_OutputCurrQuery(ViSession session, const ViChar channel[], ViReal64 *current);
KORVATEP_API ViStatus KORVATEP_OutputOVPQuery(ViSession session, const ViChar channel[], ViReal64 *ovp);
KORVATEP_API ViStatus KORVATEP_OutStateQuery(ViSession session, const ViChar channel[], ViBoolean *state);
KORVATEP_API ViStatus KORVATEP_IsoRelayQuery(ViSession session, const ViChar channel[], ViBoolean *state);
KORVATEP_API ViStatus KORVATEP_SenseRelayQuery(ViSession session, const ViChar channel[], ViBoolean *state);
KORVATEP_API ViStatus KORVATEP_SoftLimitsQuery(ViSession session, const ViChar channel[], ViReal64 *voltageLimit,
                                               ViReal64 *currentLimit);
KORVATEP_API ViStatus KORVATEP_PowerOnQuery(ViSession session, const ViChar channel[], ViReal64 *voltage,
                                            ViReal64 *current, ViReal64 *ovp);
KORVATEP_API ViStatus KORVATEP_protDelayQuery(ViSession session, const ViChar channel[], ViReal64 *delay);
KORVATEP_API ViStatus KORVATEP_measVoltAveQuery(ViSession session, const ViChar channel[], ViInt16 *averaging);
KORVATEP_API ViStatus KORVATEP_measCurrAveQuery(ViSession session, const ViChar channel[], ViInt16 *averaging);
/* Because both ratings are preset, a failed ModelQuery leaves 0.0 and 0.0 rather than what the
   caller held before. */
KORVATEP_API ViStatus KORVATEP_ModelQuery(ViSession session, const ViChar channel[], ViReal64 *voltage,
                                          ViReal64 *current);
/* Test *mode against -1 before using it: this query writes its output even when the exchange
   fails. */
KORVATEP_API ViStatus KORVATEP_ModeQuery(ViSession session, const ViChar channel[], ViInt16 *mode);

/* Status registers and error queue. Register texts need room for 115
 * characters; error messages for 127; status descriptions for 256. */
KORVATEP_API ViStatus KORVATEP_StatusByteQuery(ViSession session, const ViChar channel[], ViUInt8 *value,
                                               ViChar text[]);
KORVATEP_API ViStatus KORVATEP_StandEventQuery(ViSession session, const ViChar channel[], ViUInt8 *value,
                                               ViChar text[]);
KORVATEP_API ViStatus KORVATEP_StandEventEnableQuery(ViSession session, const ViChar channel[], ViUInt8 *value,
                                                     ViChar text[]);
KORVATEP_API ViStatus KORVATEP_ProtEventQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]);
KORVATEP_API ViStatus KORVATEP_ProtEventEnableQuery(ViSession session, const ViChar channel[], ViUInt8 *value,
                                                    ViChar text[]);
KORVATEP_API ViStatus KORVATEP_ProtCondQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]);
KORVATEP_API ViStatus KORVATEP_ServiceReqEnableQuery(ViSession session, const ViChar channel[], ViUInt8 *value,
                                                     ViChar text[]);
/* errorQuery and errorMessage are session-wide and take no channel. */
KORVATEP_API ViStatus KORVATEP_errorQuery(ViSession session, ViInt32 *errorNumber, ViChar errorMessage[]);
KORVATEP_API ViStatus KORVATEP_errorMessage(ViSession session, ViStatus statusCode, ViChar message[]);

/* Network, serial-link and calibration-date settings. */
KORVATEP_API ViStatus KORVATEP_ConfigIp(ViSession session, const ViChar channel[], const ViChar ipAddress[]);
KORVATEP_API ViStatus KORVATEP_ConfigMask(ViSession session, const ViChar channel[], const ViChar subnetMask[]);
KORVATEP_API ViStatus KORVATEP_ConfigGate(ViSession session, const ViChar channel[], const ViChar gateway[]);
KORVATEP_API ViStatus KORVATEP_ConfigDNS(ViSession session, const ViChar channel[], const ViChar dnsServer[]);
KORVATEP_API ViStatus KORVATEP_ConfigHost(ViSession session, const ViChar channel[], const ViChar hostName[]);
KORVATEP_API ViStatus KORVATEP_ConfigDesc(ViSession session, const ViChar channel[], const ViChar description[]);
/* Port and terminator are whole numbers, read back through PortQuery and TermQuery as ViInt32. */
KORVATEP_API ViStatus KORVATEP_ConfigPort(ViSession session, const ViChar channel[], ViInt32 port);
KORVATEP_API ViStatus KORVATEP_ConfigTerm(ViSession session, const ViChar channel[], ViInt32 term);
/* The baud rate travels as ViReal64 both ways, through SlaveBaudQuery as well. */
KORVATEP_API ViStatus KORVATEP_ConfigSlaveBaud(ViSession session, const ViChar channel[], ViReal64 baud);
KORVATEP_API ViStatus KORVATEP_ConfigAutoIP(ViSession session, const ViChar channel[], ViBoolean state);
KORVATEP_API ViStatus KORVATEP_ConfigDHCPMode(ViSession session, const ViChar channel[], ViUInt16 dhcpMode);
KORVATEP_API ViStatus KORVATEP_ConfigLANLED(ViSession session, const ViChar channel[], ViBoolean state);
/* The date goes in as three numbers, but LastCalDateQuery and NextCalDateQuery return it as text,
   so reading it back needs a text buffer, not three reals. */
KORVATEP_API ViStatus KORVATEP_ConfigLastCalDate(ViSession session, const ViChar channel[], ViReal64 datePart1,
                                                 ViReal64 datePart2, ViReal64 datePart3);
KORVATEP_API ViStatus KORVATEP_ConfigNextCalDate(ViSession session, const ViChar channel[], ViReal64 datePart1,
                                                 ViReal64 datePart2, ViReal64 datePart3);
KORVATEP_API ViStatus KORVATEP_IpQuery(ViSession session, const ViChar channel[], ViChar ipAddress[]);
KORVATEP_API ViStatus KORVATEP_MaskQuery(ViSession session, const ViChar channel[], ViChar subnetMask[]);
KORVATEP_API ViStatus KORVATEP_GateQuery(ViSession session, const ViChar channel[], ViChar gateway[]);
KORVATEP_API ViStatus KORVATEP_DNSQuery(ViSession session, const ViChar channel[], ViChar dnsServer[]);
KORVATEP_API ViStatus KORVATEP_HostQuery(ViSession session, const ViChar channel[], ViChar hostName[]);
KORVATEP_API ViStatus KORVATEP_DescQuery(ViSession session, const ViChar channel[], ViChar description[]);
KORVATEP_API ViStatus KORVATEP_MACQuery(ViSession session, const ViChar channel[], ViChar macAddress[]);
KORVATEP_API ViStatus KORVATEP_PortQuery(ViSession session, const ViChar channel[], ViInt32 *port);
KORVATEP_API ViStatus KORVATEP_TermQuery(ViSession session, const ViChar channel[], ViInt32 *term);
KORVATEP_API ViStatus KORVATEP_SlaveBaudQuery(ViSession session, const ViChar channel[], ViReal64 *baud);
KORVATEP_API ViStatus KORVATEP_AutoIPQuery(ViSession session, const ViChar channel[], ViBoolean *state);
KORVATEP_API ViStatus KORVATEP_DHCPModeQuery(ViSession session, const ViChar channel[], ViUInt16 *dhcpMode);
KORVATEP_API ViStatus KORVATEP_LANLEDQuery(ViSession session, const ViChar channel[], ViBoolean *state);
KORVATEP_API ViStatus KORVATEP_LastCalDateQuery(ViSession session, const ViChar channel[], ViChar lastCalDate[]);
KORVATEP_API ViStatus KORVATEP_NextCalDateQuery(ViSession session, const ViChar channel[], ViChar nextCalDate[]);

#ifdef __cplusplus
}
#endif

#endif
