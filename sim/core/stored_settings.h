// What a unit keeps across power cycles, and the rules its values obey.
// The rules are one set, applied alike to a command that changes a value
// and to a value read back from the state file.
#ifndef KORVATEP_SIM_STORED_SETTINGS_H
#define KORVATEP_SIM_STORED_SETTINGS_H

#include <array>
#include <string>

namespace sim {

struct UnitRating {
    int address = 1;
    double ratedVolt = 33.0;
    double ratedCurr = 33.0;
    std::string serial;
    double loadOhms = 2.0;

    std::string modelName() const;  // "VQX33-33"
};

using CalDate = std::array<double, 3>;  // three whole numbers, by default day, month, year

struct StoredSettings {
    double powerOnVolt = 0.0;
    double powerOnCurr = 0.0;
    double powerOnOvp = 0.0;
    double softVoltLimit = 0.0;
    double softCurrLimit = 0.0;
    std::string ip, mask, gateway, dns, host, description;
    long port = 5025;
    long term = 0;
    bool autoIp = true;
    long dhcpMode = 1;
    bool lanLedBlink = false;
    double slaveBaud = 19200.0;
    CalDate lastCalDate{15, 1, 2024};
    CalDate nextCalDate{15, 1, 2025};

    static StoredSettings defaultsFor(const UnitRating &rating);
};

// A finite value from `low` to `high`; texts such as "%f" of a limit itself pass.
bool isWithin(double value, double low, double high);
double highestOvp(const UnitRating &rating);  // 110 % of the rated voltage

bool isDottedQuad(const std::string &text);
// A host name or description: 1 to 64 bytes, no control characters, so a
// reply never holds a line end or a byte a terminal would act on.
bool isStoredName(const std::string &text);
bool isPort(long port);
bool isTerminator(long term);
bool isDhcpMode(long mode);
bool isSerialLinkRate(double baud);
bool isCalDate(const CalDate &date);

}  // namespace sim

#endif
