/*
 * Holds the simulator's SCPI command table and the lookup that maps a parsed header to a row. Each
 * row gives the header in mixed case, its scope, the kind of arguments it takes, a setter
 * returning a ScpiError and a query returning the reply text, with nullptr where the command has
 * no setter or no query form. Most setters act on the addressed unit through Target; *CLS and
 * CALibrate:UNLock also use the chain, and the two SYSTem:ERRor rows are the only ones of Chain
 * scope, both popping the shared queue. findCommand scans rows in order against keyword forms that
 * rowKeywords derives once, with entry i of that cache describing rows[i].
 */
#include "command_table.h"

#include <cctype>

#include "number_format.h"
#include "status_bits.h"

namespace sim {

namespace {

// Decimal text for register values and integer settings, as the *ESE, *SRE, *ESR and *STB queries
// and the SYSTem:NETwork:PORT query reply.
std::string number(long value) { return std::to_string(value); }

// Replies for switch settings: true as 1 and false as 0, never as ON or OFF.
std::string flag(bool on) { return on ? "1" : "0"; }

// The three calibration date parts joined by single spaces, each through formatShortest, in the
// order the CalDate holds them.
std::string date(const CalDate &parts) {
    return formatShortest(parts[0]) + " " + formatShortest(parts[1]) + " " + formatShortest(parts[2]);
}

// Success for setters whose unit call returns nothing, such as *RST or OUTPut:STATe; *CLS also
// empties the chain's error queue, whose emptiness *STB passes to statusByte.
ScpiError done() { return ScpiError::None; }

using A = Arguments;
using S = Scope;

// clang-format off
const CommandRow rows[] = {
    {"*IDN", S::Unit, A::None, nullptr, [](Target &t) { return t.unit->identity(); }},
    {"*RST", S::Unit, A::None, [](Target &t, const Values &) { t.unit->reset(); return done(); }, nullptr},
    {"*CLS", S::Unit, A::None, [](Target &t, const Values &) { t.unit->clearStatus(); t.chain.errors().clear(); return done(); }, nullptr},
    {"*ESE", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setStandardEventEnable(v.integer); },
                                  [](Target &t) { return number(t.unit->standardEventEnable()); }},
    {"*SRE", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setServiceRequestEnable(v.integer); },
                                  [](Target &t) { return number(t.unit->serviceRequestEnable()); }},
    {"*ESR", S::Unit, A::None, nullptr, [](Target &t) { return number(t.unit->takeStandardEvents()); }},
    {"*STB", S::Unit, A::None, nullptr, [](Target &t) { return number(t.unit->statusByte(!t.chain.errors().empty())); }},
    {"*OPC", S::Unit, A::None, [](Target &t, const Values &) { t.unit->addStandardEvents(esr::operationComplete); return done(); },
                               [](Target &) { return std::string("1"); }},
    {"*WAI", S::Unit, A::None, [](Target &, const Values &) { return done(); }, nullptr},
    {"*TST", S::Unit, A::None, nullptr, [](Target &) { return std::string("0"); }},

    {"SOURce:VOLTage", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->setVoltage(v.reals[0]); },
                                         [](Target &t) { return formatFixed(t.unit->voltageSetpoint()); }},
    {"SOURce:CURRent", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->setCurrent(v.reals[0]); },
                                         [](Target &t) { return formatFixed(t.unit->currentSetpoint()); }},
    {"SOURce:VOLTage:RAMP", S::Unit, A::TwoReals, [](Target &t, const Values &v) { return t.unit->rampVoltage(v.reals[0], v.reals[1]); }, nullptr},
    {"SOURce:CURRent:RAMP", S::Unit, A::TwoReals, [](Target &t, const Values &v) { return t.unit->rampCurrent(v.reals[0], v.reals[1]); }, nullptr},
    {"SOURce:VOLTage:TRIGgered", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->armVoltage(v.reals[0]); }, nullptr},
    {"SOURce:CURRent:TRIGgered", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->armCurrent(v.reals[0]); }, nullptr},
    {"SOURce:VOLTage:RAMP:TRIGgered", S::Unit, A::TwoReals, [](Target &t, const Values &v) { return t.unit->armVoltageRamp(v.reals[0], v.reals[1]); }, nullptr},
    {"SOURce:CURRent:RAMP:TRIGgered", S::Unit, A::TwoReals, [](Target &t, const Values &v) { return t.unit->armCurrentRamp(v.reals[0], v.reals[1]); }, nullptr},
    {"SOURce:VOLTage:PROTection", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->setOvp(v.reals[0]); },
                                                    [](Target &t) { return formatFixed(t.unit->ovp()); }},
    {"SOURce:VOLTage:LIMit", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->setSoftVoltLimit(v.reals[0]); },
                                               [](Target &t) { return formatFixed(t.unit->stored().softVoltLimit); }},
    {"SOURce:CURRent:LIMit", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->setSoftCurrLimit(v.reals[0]); },
                                               [](Target &t) { return formatFixed(t.unit->stored().softCurrLimit); }},

    {"OUTPut:STATe", S::Unit, A::Switch, [](Target &t, const Values &v) { t.unit->setOutput(v.on); return done(); },
                                         [](Target &t) { return flag(t.unit->output()); }},
    {"OUTPut:ISOLation", S::Unit, A::Switch, [](Target &t, const Values &v) { t.unit->setIsolation(v.on); return done(); },
                                             [](Target &t) { return flag(t.unit->isolation()); }},
    {"OUTPut:SENSe", S::Unit, A::Switch, [](Target &t, const Values &v) { t.unit->setSense(v.on); return done(); },
                                         [](Target &t) { return flag(t.unit->sense()); }},
    {"OUTPut:PROTection:FOLDback", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setFoldback(v.integer); },
                                                        [](Target &t) { return number(t.unit->foldback()); }},
    {"OUTPut:PROTection:DELay", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->setProtectionDelay(v.reals[0]); },
                                                  [](Target &t) { return formatFixed(t.unit->protectionDelay()); }},

    {"MEASure:VOLTage", S::Unit, A::None, nullptr, [](Target &t) { return formatFixed(t.unit->measuredVolt()); }},
    {"MEASure:CURRent", S::Unit, A::None, nullptr, [](Target &t) { return formatFixed(t.unit->measuredCurr()); }},
    {"MEASure:VOLTage:AVERage", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setVoltAveraging(v.integer); },
                                                     [](Target &t) { return number(t.unit->voltAveraging()); }},
    {"MEASure:CURRent:AVERage", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setCurrAveraging(v.integer); },
                                                     [](Target &t) { return number(t.unit->currAveraging()); }},

    {"STATus:PROTection:EVENt", S::Unit, A::None, nullptr, [](Target &t) { return number(t.unit->takeProtectionEvents()); }},
    {"STATus:PROTection:ENABle", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setProtectionEnable(v.integer); },
                                                      [](Target &t) { return number(t.unit->protectionEnable()); }},
    {"STATus:PROTection:CONDition", S::Unit, A::None, nullptr, [](Target &t) { return number(t.unit->protectionCondition()); }},

    {"TRIGger:TYPE", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->trigger(v.integer); }, nullptr},
    {"TRIGger:RAMP", S::Unit, A::None, [](Target &t, const Values &) { return t.unit->triggerRamps(); }, nullptr},
    {"TRIGger:ABORt", S::Unit, A::None, [](Target &t, const Values &) { t.unit->abortTriggers(); return done(); }, nullptr},

    {"CALibrate:INITial:VOLTage", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->stagePowerOnVolt(v.reals[0]); },
                                                    [](Target &t) { return formatFixed(t.unit->stored().powerOnVolt); }},
    {"CALibrate:INITial:CURRent", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->stagePowerOnCurr(v.reals[0]); },
                                                    [](Target &t) { return formatFixed(t.unit->stored().powerOnCurr); }},
    {"CALibrate:INITial:VOLTage:PROTection", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->stagePowerOnOvp(v.reals[0]); },
                                                               [](Target &t) { return formatFixed(t.unit->stored().powerOnOvp); }},
    {"CALibrate:UNLock", S::Unit, A::Text, [](Target &t, const Values &v) { return t.unit->unlockCalibration(v.text, t.chain.calibrationCode()); }, nullptr},
    {"CALibrate:STORe", S::Unit, A::None, [](Target &t, const Values &) { return t.unit->storeCalibration(); }, nullptr},
    {"CALibrate:LOCK", S::Unit, A::None, [](Target &t, const Values &) { t.unit->lockCalibration(); return done(); }, nullptr},
    {"CALibrate:MODel:VOLTage", S::Unit, A::None, nullptr, [](Target &t) { return formatFixed(t.unit->rating().ratedVolt); }},
    {"CALibrate:MODel:CURRent", S::Unit, A::None, nullptr, [](Target &t) { return formatFixed(t.unit->rating().ratedCurr); }},
    {"CALibrate:MODel:LASTcaldate", S::Unit, A::ThreeReals, [](Target &t, const Values &v) { return t.unit->setCalDate(&StoredSettings::lastCalDate, v.reals); },
                                                            [](Target &t) { return date(t.unit->stored().lastCalDate); }},
    {"CALibrate:MODel:NEXTcaldate", S::Unit, A::ThreeReals, [](Target &t, const Values &v) { return t.unit->setCalDate(&StoredSettings::nextCalDate, v.reals); },
                                                            [](Target &t) { return date(t.unit->stored().nextCalDate); }},

    {"SYSTem:ERRor", S::Chain, A::None, nullptr, [](Target &t) { return formatErrorEntry(t.chain.errors().pop()); }},
    {"SYSTem:ERRor:NEXT", S::Chain, A::None, nullptr, [](Target &t) { return formatErrorEntry(t.chain.errors().pop()); }},
    {"SYSTem:NETwork:IP", S::Unit, A::Text, [](Target &t, const Values &v) { return t.unit->setAddressSetting(&StoredSettings::ip, v.text); },
                                            [](Target &t) { return t.unit->stored().ip; }},
    {"SYSTem:NETwork:MASK", S::Unit, A::Text, [](Target &t, const Values &v) { return t.unit->setAddressSetting(&StoredSettings::mask, v.text); },
                                              [](Target &t) { return t.unit->stored().mask; }},
    {"SYSTem:NETwork:GATEway", S::Unit, A::Text, [](Target &t, const Values &v) { return t.unit->setAddressSetting(&StoredSettings::gateway, v.text); },
                                                 [](Target &t) { return t.unit->stored().gateway; }},
    {"SYSTem:NETwork:DNS", S::Unit, A::Text, [](Target &t, const Values &v) { return t.unit->setAddressSetting(&StoredSettings::dns, v.text); },
                                             [](Target &t) { return t.unit->stored().dns; }},
    {"SYSTem:NETwork:HOSTname", S::Unit, A::Text, [](Target &t, const Values &v) { return t.unit->setNameSetting(&StoredSettings::host, v.text); },
                                                  [](Target &t) { return t.unit->stored().host; }},
    {"SYSTem:NETwork:DESCription", S::Unit, A::Text, [](Target &t, const Values &v) { return t.unit->setNameSetting(&StoredSettings::description, v.text); },
                                                     [](Target &t) { return t.unit->stored().description; }},
    {"SYSTem:NETwork:PORT", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setPort(v.integer); },
                                                 [](Target &t) { return number(t.unit->stored().port); }},
    {"SYSTem:NETwork:TERMinator", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setTerm(v.integer); },
                                                       [](Target &t) { return number(t.unit->stored().term); }},
    {"SYSTem:NETwork:MAC", S::Unit, A::None, nullptr, [](Target &t) { return t.unit->macAddress(); }},
    {"SYSTem:NETwork:AUTOip", S::Unit, A::Switch, [](Target &t, const Values &v) { return t.unit->setAutoIp(v.on); },
                                                  [](Target &t) { return flag(t.unit->stored().autoIp); }},
    {"SYSTem:NETwork:DHCPmode", S::Unit, A::Integer, [](Target &t, const Values &v) { return t.unit->setDhcpMode(v.integer); },
                                                     [](Target &t) { return number(t.unit->stored().dhcpMode); }},
    {"SYSTem:NETwork:LANLed", S::Unit, A::BlinkSwitch, [](Target &t, const Values &v) { t.unit->setLanLedBlink(v.on); return done(); },
                                                       [](Target &t) { return flag(t.unit->stored().lanLedBlink); }},
    {"SYSTem:SLAVebaud", S::Unit, A::Real, [](Target &t, const Values &v) { return t.unit->setSlaveBaud(v.reals[0]); },
                                           [](Target &t) { return formatShortest(t.unit->stored().slaveBaud); }},
};
// clang-format on

// A row's keywords in the two forms a client may type them, upper case.
struct KeywordForms {
    // Upper-case letters and non-letters of the keyword, e.g. SOUR for SOURce and *IDN for *IDN.
    std::string shortForm;
    // Every character upper-cased, e.g. SOURCE for SOURce; equal to shortForm when the keyword is
    // written all in upper case, as RAMP is.
    std::string longForm;
};

// Taken apart once, so that a lookup compares texts and builds none.
const std::vector<std::vector<KeywordForms>> &rowKeywords() {
    // Built on the first call, which C++ makes thread-safe, and kept for the whole run, so the
    // returned reference stays valid; its outer order is the order of rows, which findCommand
    // relies on to turn an index back into a row.
    static const std::vector<std::vector<KeywordForms>> keywords = [] {
        std::vector<std::vector<KeywordForms>> all;
        for (const CommandRow &row : rows) {
            // Starts with one empty keyword so a header without a colon, such as *IDN, still
            // yields one; each colon then opens the next.
            std::vector<KeywordForms> forms(1);
            for (char c : row.header) {
                if (c == ':') {
                    // A colon closes the current keyword and adds no character to either form.
                    forms.emplace_back();
                    continue;
                }
                const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                // Lower-case letters go only to the long form; upper-case letters, digits and
                // symbols such as * go to both. For CALibrate:MODel:LASTcaldate this gives
                // CAL/CALIBRATE, MOD/MODEL and LAST/LASTCALDATE.
                if (std::isupper(static_cast<unsigned char>(c)) || !std::isalpha(static_cast<unsigned char>(c)))
                    forms.back().shortForm += upper;
                forms.back().longForm += upper;
            }
            // One entry per row, pushed in table order.
            all.push_back(std::move(forms));
        }
        return all;
    }();
    return keywords;
}

// The keyword counts must be equal, so MEASure:VOLTage and MEASure:VOLTage:AVERage never take each
// other's input and no keyword can be left out. Each keyword must equal its short or long form
// exactly; forms may be mixed, so SOUR:VOLTAGE matches SOURce:VOLTage but VOLTA does not, and
// nothing here folds case.
bool headerMatches(const std::vector<KeywordForms> &forms, const std::vector<std::string> &keywords) {
    if (forms.size() != keywords.size()) return false;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        // Input SOUR, VOLT, RAMP matches SOURce:VOLTage:RAMP keyword by keyword; SOUR, VOLT, PROT
        // has the same count but fails at its third keyword against RAMP.
        if (keywords[i] != forms[i].shortForm && keywords[i] != forms[i].longForm) return false;
    }
    return true;
}

}  // namespace

// A view of the static table, valid for the whole run, in the order findCommand searches it.
std::span<const CommandRow> commandTable() { return rows; }

// Expects keywords already upper-cased by the caller. Returns the first matching row, or nullptr
// when none matches, which includes an empty keyword list, since every row has at least one
// keyword. Each call scans all rows linearly.
const CommandRow *findCommand(const std::vector<std::string> &upperKeywords) {
    const auto &keywords = rowKeywords();
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        // The cache and rows share their order, so &rows[i] is the row whose forms matched.
        if (headerMatches(keywords[i], upperKeywords)) return &rows[i];
    }
    return nullptr;
}

}  // namespace sim
