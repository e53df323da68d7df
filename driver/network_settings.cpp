// The supply's LAN settings, serial slave link and calibration dates.
#include "KORVATEP.h"
#include "reply_conversion.h"
#include "transaction.h"

using namespace korvatep;

extern "C" {

ViStatus KORVATEP_ConfigIp(ViSession session, const ViChar channel[], const ViChar ipAddress[]) {
    // text() passes blanks but refuses control characters, ';' and a null pointer, each as
    // VI_ERROR_PARAMETER3. A value long enough to push the text past 79 characters is refused the
    // same way.
    return sendCommand(session, {"SYST", channel, ":NET:IP ", {text(3, ipAddress)}});
}
ViStatus KORVATEP_ConfigMask(ViSession session, const ViChar channel[], const ViChar subnetMask[]) {
    return sendCommand(session, {"SYST", channel, ":NET:MASK ", {text(3, subnetMask)}});
}
ViStatus KORVATEP_ConfigGate(ViSession session, const ViChar channel[], const ViChar gateway[]) {
    return sendCommand(session, {"SYST", channel, ":NET:GATE ", {text(3, gateway)}});
}
ViStatus KORVATEP_ConfigDNS(ViSession session, const ViChar channel[], const ViChar dnsServer[]) {
    return sendCommand(session, {"SYST", channel, ":NET:DNS ", {text(3, dnsServer)}});
}
ViStatus KORVATEP_ConfigHost(ViSession session, const ViChar channel[], const ViChar hostName[]) {
    return sendCommand(session, {"SYST", channel, ":NET:HOST ", {text(3, hostName)}});
}
ViStatus KORVATEP_ConfigDesc(ViSession session, const ViChar channel[], const ViChar description[]) {
    // Blanks go through unquoted, so "bench 2" on channel "1" gives "SYST1:NET:DESC bench 2".
    return sendCommand(session, {"SYST", channel, ":NET:DESC ", {text(3, description)}});
}
ViStatus KORVATEP_ConfigPort(ViSession session, const ViChar channel[], ViInt32 port) {
    // The port goes out unchecked, formatted with "%d".
    return sendCommand(session, {"SYST", channel, ":NET:PORT ", {integer(3, port)}});
}
ViStatus KORVATEP_ConfigTerm(ViSession session, const ViChar channel[], ViInt32 term) {
    return sendCommand(session, {"SYST", channel, ":NET:TERM ", {integer(3, term)}});
}
ViStatus KORVATEP_ConfigSlaveBaud(ViSession session, const ViChar channel[], ViReal64 baud) {
    // The baud rate is formatted as a real, so 9600 gives "9600.000000".
    return sendCommand(session, {"SYST", channel, ":SLAVEBAUD ", {real(3, baud)}});
}
ViStatus KORVATEP_ConfigAutoIP(ViSession session, const ViChar channel[], ViBoolean state) {
    return sendCommand(session, {"SYST", channel, ":NET:AUTOIP ", {integer(3, state)}});
}
ViStatus KORVATEP_ConfigDHCPMode(ViSession session, const ViChar channel[], ViUInt16 dhcpMode) {
    return sendCommand(session, {"SYST", channel, ":NET:DHCPMODE ", {integer(3, dhcpMode)}});
}
ViStatus KORVATEP_ConfigLANLED(ViSession session, const ViChar channel[], ViBoolean state) {
    // The state picks one of two fixed words, which go through text() and so get the same checks
    // as caller text.
    return sendCommand(session, {"SYST", channel, ":NET:LANLED ", {text(3, state ? "BLINKON" : "BLINKOFF")}});
}
ViStatus KORVATEP_ConfigLastCalDate(ViSession session, const ViChar channel[], ViReal64 datePart1, ViReal64 datePart2,
                                    ViReal64 datePart3) {
    // The three parts are arguments 3 to 5, and each but the last is followed by a space. The part
    // whose number overruns 79 characters reports its own status; for example, an enormous third
    // part gives VI_ERROR_PARAMETER5.
    return sendCommand(session, {"CAL",
                                 channel,
                                 ":MOD:LASTCALDATE ",
                                 {real(3, datePart1, "%f "), real(4, datePart2, "%f "), real(5, datePart3)}});
}
ViStatus KORVATEP_ConfigNextCalDate(ViSession session, const ViChar channel[], ViReal64 datePart1, ViReal64 datePart2,
                                    ViReal64 datePart3) {
    return sendCommand(session, {"CAL",
                                 channel,
                                 ":MOD:NEXTCALDATE ",
                                 {real(3, datePart1, "%f "), real(4, datePart2, "%f "), real(5, datePart3)}});
}

ViStatus KORVATEP_IpQuery(ViSession session, const ViChar channel[], ViChar ipAddress[]) {
    // Query texts end in '?' and carry no values. The reply goes to the converter built from the
    // caller's pointer.
    return sendQuery(session, {"SYST", channel, ":NET:IP?"}, storeText(ipAddress));
}
ViStatus KORVATEP_MaskQuery(ViSession session, const ViChar channel[], ViChar subnetMask[]) {
    return sendQuery(session, {"SYST", channel, ":NET:MASK?"}, storeText(subnetMask));
}
ViStatus KORVATEP_GateQuery(ViSession session, const ViChar channel[], ViChar gateway[]) {
    return sendQuery(session, {"SYST", channel, ":NET:GATE?"}, storeText(gateway));
}
ViStatus KORVATEP_DNSQuery(ViSession session, const ViChar channel[], ViChar dnsServer[]) {
    return sendQuery(session, {"SYST", channel, ":NET:DNS?"}, storeText(dnsServer));
}
ViStatus KORVATEP_HostQuery(ViSession session, const ViChar channel[], ViChar hostName[]) {
    return sendQuery(session, {"SYST", channel, ":NET:HOST?"}, storeText(hostName));
}
ViStatus KORVATEP_DescQuery(ViSession session, const ViChar channel[], ViChar description[]) {
    return sendQuery(session, {"SYST", channel, ":NET:DESC?"}, storeText(description));
}
ViStatus KORVATEP_MACQuery(ViSession session, const ViChar channel[], ViChar macAddress[]) {
    return sendQuery(session, {"SYST", channel, ":NET:MAC?"}, storeText(macAddress));
}
ViStatus KORVATEP_PortQuery(ViSession session, const ViChar channel[], ViInt32 *port) {
    return sendQuery(session, {"SYST", channel, ":NET:PORT?"}, storeInteger(port));
}
ViStatus KORVATEP_TermQuery(ViSession session, const ViChar channel[], ViInt32 *term) {
    // The term setting is sent through integer(), but its reply goes through storeTruncatedReal,
    // whereas the port's reply goes through storeInteger.
    return sendQuery(session, {"SYST", channel, ":NET:TERM?"}, storeTruncatedReal(term));
}
ViStatus KORVATEP_SlaveBaudQuery(ViSession session, const ViChar channel[], ViReal64 *baud) {
    // The baud rate is read back as a real, matching the real that ConfigSlaveBaud sends.
    return sendQuery(session, {"SYST", channel, ":SLAVEBAUD?"}, storeReal(baud));
}
ViStatus KORVATEP_AutoIPQuery(ViSession session, const ViChar channel[], ViBoolean *state) {
    // The same storeInteger call serves ViBoolean, ViInt32 and ViUInt16 outputs across these
    // queries.
    return sendQuery(session, {"SYST", channel, ":NET:AUTOIP?"}, storeInteger(state));
}
ViStatus KORVATEP_DHCPModeQuery(ViSession session, const ViChar channel[], ViUInt16 *dhcpMode) {
    return sendQuery(session, {"SYST", channel, ":NET:DHCPMODE?"}, storeInteger(dhcpMode));
}
ViStatus KORVATEP_LANLEDQuery(ViSession session, const ViChar channel[], ViBoolean *state) {
    return sendQuery(session, {"SYST", channel, ":NET:LANLED?"}, storeInteger(state));
}
ViStatus KORVATEP_LastCalDateQuery(ViSession session, const ViChar channel[], ViChar lastCalDate[]) {
    // The date is set as three numbers but read back whole as one text through storeText.
    return sendQuery(session, {"CAL", channel, ":MOD:LASTCALDATE?"}, storeText(lastCalDate));
}
ViStatus KORVATEP_NextCalDateQuery(ViSession session, const ViChar channel[], ViChar nextCalDate[]) {
    return sendQuery(session, {"CAL", channel, ":MOD:NEXTCALDATE?"}, storeText(nextCalDate));
}

}  // extern "C"
