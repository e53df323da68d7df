"""The argument and result types of every function the driver exports, in one
table; ``load`` applies them to the loaded library once. Types follow
``driver/KORVATEP.h`` and VISA's ``visatype.h``."""
from __future__ import annotations

import ctypes
from ctypes import POINTER

ViStatus = ctypes.c_int32
ViSession = ctypes.c_uint32
ViBoolean = ctypes.c_uint16
ViInt16 = ctypes.c_int16
ViInt32 = ctypes.c_int32
ViUInt8 = ctypes.c_uint8
ViUInt16 = ctypes.c_uint16
ViUInt32 = ctypes.c_uint32
ViReal32 = ctypes.c_float
ViReal64 = ctypes.c_double
Text = ctypes.c_char_p  # a text in, or the caller's buffer for a text out

S, C = ViSession, Text  # the session and the unit address text most functions take first

# name: (result type, argument types)
DECLARATIONS: dict[str, tuple[type, list[type]]] = {
    # Session, transport and IEEE 488.2 common operations.
    "KORVATEP_init": (ViStatus, [Text, ViBoolean, ViBoolean, POINTER(ViSession)]),
    "KORVATEP_close": (ViStatus, [S]),
    "KORVATEP_initCleanUp": (ViStatus, [S, POINTER(ViSession), ViStatus]),
    "KORVATEP_reset": (ViStatus, [S, C]),
    "KORVATEP_clear": (ViStatus, [S, C]),
    "KORVATEP_idQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_revisionQuery": (ViStatus, [S, C, Text, Text]),
    # Range checkers.
    "KORVATEP_invalidViBooleanRange": (ViBoolean, [ViBoolean]),
    "KORVATEP_invalidViInt16Range": (ViBoolean, [ViInt16, ViInt16, ViInt16]),
    "KORVATEP_invalidViInt32Range": (ViBoolean, [ViInt32, ViInt32, ViInt32]),
    "KORVATEP_invalidViUInt8Range": (ViBoolean, [ViUInt8, ViUInt8, ViUInt8]),
    "KORVATEP_invalidViUInt16Range": (ViBoolean, [ViUInt16, ViUInt16, ViUInt16]),
    "KORVATEP_invalidViUInt32Range": (ViBoolean, [ViUInt32, ViUInt32, ViUInt32]),
    "KORVATEP_invalidViReal32Range": (ViBoolean, [ViReal32, ViReal32, ViReal32]),
    "KORVATEP_invalidViReal64Range": (ViBoolean, [ViReal64, ViReal64, ViReal64]),
    # Setpoint, output and configuration commands.
    "KORVATEP_GenerateDCVolt": (ViStatus, [S, C, ViReal64]),
    "KORVATEP_GenerateDCCurr": (ViStatus, [S, C, ViReal64]),
    "KORVATEP_GenerateDCVRamp": (ViStatus, [S, C, ViReal64, ViReal64]),
    "KORVATEP_GenerateDCCRamp": (ViStatus, [S, C, ViReal64, ViReal64]),
    "KORVATEP_OutState": (ViStatus, [S, C, ViBoolean]),
    "KORVATEP_IsolationRelay": (ViStatus, [S, C, ViBoolean]),
    "KORVATEP_SenseRelay": (ViStatus, [S, C, ViBoolean]),
    "KORVATEP_ConfigDCVolt": (ViStatus, [S, C, ViReal64]),
    "KORVATEP_ConfigDCCurr": (ViStatus, [S, C, ViReal64]),
    "KORVATEP_ConfigDCVRamp": (ViStatus, [S, C, ViReal64, ViReal64]),
    "KORVATEP_ConfigDCCRamp": (ViStatus, [S, C, ViReal64, ViReal64]),
    "KORVATEP_ConfigOVP": (ViStatus, [S, C, ViReal64]),
    "KORVATEP_ConfigSoftLimits": (ViStatus, [S, C, ViReal64, ViReal64]),
    "KORVATEP_ConfigPowerOn": (ViStatus, [S, C, ViReal64, ViReal64, ViReal64]),
    "KORVATEP_ConfigFoldback": (ViStatus, [S, C, ViInt16]),
    "KORVATEP_ConfigProtDelay": (ViStatus, [S, C, ViReal64]),
    "KORVATEP_ConfigVoltAve": (ViStatus, [S, C, ViInt16]),
    "KORVATEP_ConfigCurrAve": (ViStatus, [S, C, ViInt16]),
    "KORVATEP_ConfigProtEventEnable": (ViStatus, [S, C, ViUInt8]),
    "KORVATEP_ConfigStandEventEnable": (ViStatus, [S, C, ViUInt8]),
    "KORVATEP_ConfigSerReqEnable": (ViStatus, [S, C, ViUInt8]),
    "KORVATEP_VoltMode": (ViStatus, [S, C, ViBoolean]),
    "KORVATEP_CurrMode": (ViStatus, [S, C, ViBoolean]),
    "KORVATEP_NormalMode": (ViStatus, [S, C]),
    "KORVATEP_SendSWTrigger": (ViStatus, [S, C, ViInt16]),
    "KORVATEP_AbortTrigger": (ViStatus, [S, C]),
    # Readback and measurement queries.
    "KORVATEP_MeasureDCVolt": (ViStatus, [S, C, POINTER(ViReal64)]),
    "KORVATEP_MeasureDCCurr": (ViStatus, [S, C, POINTER(ViReal64)]),
    "KORVATEP_OutputVoltQuery": (ViStatus, [S, C, POINTER(ViReal64)]),
    "KORVATEP_OutputCurrQuery": (ViStatus, [S, C, POINTER(ViReal64)]),
    "KORVATEP_OutputOVPQuery": (ViStatus, [S, C, POINTER(ViReal64)]),
    "KORVATEP_OutStateQuery": (ViStatus, [S, C, POINTER(ViBoolean)]),
    "KORVATEP_IsoRelayQuery": (ViStatus, [S, C, POINTER(ViBoolean)]),
    "KORVATEP_SenseRelayQuery": (ViStatus, [S, C, POINTER(ViBoolean)]),
    "KORVATEP_SoftLimitsQuery": (ViStatus, [S, C, POINTER(ViReal64), POINTER(ViReal64)]),
    "KORVATEP_PowerOnQuery": (ViStatus, [S, C, POINTER(ViReal64), POINTER(ViReal64), POINTER(ViReal64)]),
    "KORVATEP_protDelayQuery": (ViStatus, [S, C, POINTER(ViReal64)]),
    "KORVATEP_measVoltAveQuery": (ViStatus, [S, C, POINTER(ViInt16)]),
    "KORVATEP_measCurrAveQuery": (ViStatus, [S, C, POINTER(ViInt16)]),
    "KORVATEP_ModelQuery": (ViStatus, [S, C, POINTER(ViReal64), POINTER(ViReal64)]),
    "KORVATEP_ModeQuery": (ViStatus, [S, C, POINTER(ViInt16)]),
    # Status registers and error queue.
    "KORVATEP_StatusByteQuery": (ViStatus, [S, C, POINTER(ViUInt8), Text]),
    "KORVATEP_StandEventQuery": (ViStatus, [S, C, POINTER(ViUInt8), Text]),
    "KORVATEP_StandEventEnableQuery": (ViStatus, [S, C, POINTER(ViUInt8), Text]),
    "KORVATEP_ProtEventQuery": (ViStatus, [S, C, POINTER(ViUInt8), Text]),
    "KORVATEP_ProtEventEnableQuery": (ViStatus, [S, C, POINTER(ViUInt8), Text]),
    "KORVATEP_ProtCondQuery": (ViStatus, [S, C, POINTER(ViUInt8), Text]),
    "KORVATEP_ServiceReqEnableQuery": (ViStatus, [S, C, POINTER(ViUInt8), Text]),
    "KORVATEP_errorQuery": (ViStatus, [S, POINTER(ViInt32), Text]),
    "KORVATEP_errorMessage": (ViStatus, [S, ViStatus, Text]),
    # Network, serial-link and calibration-date settings.
    "KORVATEP_ConfigIp": (ViStatus, [S, C, Text]),
    "KORVATEP_ConfigMask": (ViStatus, [S, C, Text]),
    "KORVATEP_ConfigGate": (ViStatus, [S, C, Text]),
    "KORVATEP_ConfigDNS": (ViStatus, [S, C, Text]),
    "KORVATEP_ConfigHost": (ViStatus, [S, C, Text]),
    "KORVATEP_ConfigDesc": (ViStatus, [S, C, Text]),
    "KORVATEP_ConfigPort": (ViStatus, [S, C, ViInt32]),
    "KORVATEP_ConfigTerm": (ViStatus, [S, C, ViInt32]),
    "KORVATEP_ConfigSlaveBaud": (ViStatus, [S, C, ViReal64]),
    "KORVATEP_ConfigAutoIP": (ViStatus, [S, C, ViBoolean]),
    "KORVATEP_ConfigDHCPMode": (ViStatus, [S, C, ViUInt16]),
    "KORVATEP_ConfigLANLED": (ViStatus, [S, C, ViBoolean]),
    "KORVATEP_ConfigLastCalDate": (ViStatus, [S, C, ViReal64, ViReal64, ViReal64]),
    "KORVATEP_ConfigNextCalDate": (ViStatus, [S, C, ViReal64, ViReal64, ViReal64]),
    "KORVATEP_IpQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_MaskQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_GateQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_DNSQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_HostQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_DescQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_MACQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_PortQuery": (ViStatus, [S, C, POINTER(ViInt32)]),
    "KORVATEP_TermQuery": (ViStatus, [S, C, POINTER(ViInt32)]),
    "KORVATEP_SlaveBaudQuery": (ViStatus, [S, C, POINTER(ViReal64)]),
    "KORVATEP_AutoIPQuery": (ViStatus, [S, C, POINTER(ViBoolean)]),
    "KORVATEP_DHCPModeQuery": (ViStatus, [S, C, POINTER(ViUInt16)]),
    "KORVATEP_LANLEDQuery": (ViStatus, [S, C, POINTER(ViBoolean)]),
    "KORVATEP_LastCalDateQuery": (ViStatus, [S, C, Text]),
    "KORVATEP_NextCalDateQuery": (ViStatus, [S, C, Text]),
}


# Functions of our VISA library the package calls itself (finding resources,
# the session's time-out, a run's lock); reached through the driver, which links it.
ViFindList = ctypes.c_uint32
VISA_DECLARATIONS: dict[str, tuple[type, list[type]]] = {
    "viOpenDefaultRM": (ViStatus, [POINTER(ViSession)]),
    "viFindRsrc": (ViStatus, [ViSession, Text, POINTER(ViFindList), POINTER(ViUInt32), Text]),
    "viFindNext": (ViStatus, [ViFindList, Text]),
    "viClose": (ViStatus, [ViSession]),
    "viSetAttribute": (ViStatus, [ViSession, ViUInt32, ctypes.c_size_t]),  # ViAttrState: uintptr_t
    "viGetAttribute": (ViStatus, [ViSession, ViUInt32, ctypes.c_void_p]),
    "viLock": (ViStatus, [ViSession, ViUInt32, ViUInt32, Text, Text]),
    "viUnlock": (ViStatus, [ViSession]),
}

# Functions whose negative status is the caller's to judge: the status
# text itself, and the range checkers, which return a ViBoolean.
UNCHECKED = {"KORVATEP_errorMessage"}


def declare(library: ctypes.CDLL, errcheck=None) -> ctypes.CDLL:
    """Sets the result and argument types of every declared function, and
    `errcheck` on every function that returns a ViStatus."""
    for name, (result, arguments) in {**DECLARATIONS, **VISA_DECLARATIONS}.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
        if errcheck is not None and result is ViStatus and name not in UNCHECKED:
            function.errcheck = errcheck
    return library
