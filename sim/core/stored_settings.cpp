/*
 * Gives the stored values a unit starts from, derived from its rating, and the range and format
 * rules every stored value must meet. StoredSettings::defaultsFor builds the defaults from the
 * rating's address, voltage, current and serial. The is... checks are the rules that the
 * state-file reader applies to each value it takes.
 */
#include "stored_settings.h"

#include <algorithm>
#include <cmath>

#include "number_format.h"

namespace sim {

namespace {

// Lets a value just past a bound by rounding still pass: with a high of 33, the value
// 33.0000000005 is accepted.
constexpr double tolerance = 1e-9;
// A rating of 33 V allows an OVP of up to 36.3 V.
constexpr double ovpHeadroom = 1.1;
constexpr std::size_t longestName = 64;

}  // namespace

std::string UnitRating::modelName() const {
    return "VQX" + formatShortest(ratedVolt) + "-" + formatShortest(ratedCurr);
}

StoredSettings StoredSettings::defaultsFor(const UnitRating &rating) {
    StoredSettings s;
    s.powerOnVolt = 0.0;
    s.powerOnCurr = rating.ratedCurr;
    // The default OVP is 5 % above the rated voltage (34.65 V for 33 V), inside the 110 % that
    // highestOvp allows.
    s.powerOnOvp = rating.ratedVolt * 1.05;
    s.softVoltLimit = rating.ratedVolt;
    s.softCurrLimit = rating.ratedCurr;
    // Address 3 gives 192.168.0.103.
    s.ip = "192.168.0." + std::to_string(100 + rating.address);
    s.mask = "255.255.255.0";
    s.gateway = "192.168.0.1";
    s.dns = "192.168.0.1";
    s.host = rating.modelName() + "-" + rating.serial;
    s.description = "Balmique " + rating.modelName() + " unit " + std::to_string(rating.address);
    return s;
}

bool isWithin(double value, double low, double high) {
    // isfinite refuses NaN and the infinities before any bound is compared.
    return std::isfinite(value) && value >= low - tolerance && value <= high + tolerance;
}

double highestOvp(const UnitRating &rating) { return rating.ratedVolt * ovpHeadroom; }

// Four numbers of one to three digits, each at most 255, joined by dots and
// nothing else: no sign, no blank, no control character.
bool isDottedQuad(const std::string &text) {
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t digits = 0;
        unsigned value = 0;
        // Reading stops after four digits, so a run such as "00001" is caught as too long before
        // value can grow further.
        while (at < text.size() && digits < 4 && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        if (++parts == 4) return at == text.size();
        if (at >= text.size() || text[at++] != '.') return false;
    }
}

bool isStoredName(const std::string &text) {
    // The length counts bytes, so each byte of a multi-byte character counts. Bytes from 0x80 up
    // are allowed.
    return !text.empty() && text.size() <= longestName && std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool isPort(long port) { return port >= 1 && port <= 65535; }

// A single byte value, from 0 to 255.
bool isTerminator(long term) { return term >= 0 && term <= 255; }

bool isDhcpMode(long mode) { return mode >= 0 && mode <= 2; }

bool isSerialLinkRate(double baud) {
    static constexpr double rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    // The match must be exact: 9600 passes, 9600.5 fails.
    return std::find(std::begin(rates), std::end(rates), baud) != std::end(rates);
}

bool isCalDate(const CalDate &date) {
    // Three whole numbers; which is day, month or year is the user's affair.
    return std::all_of(date.begin(), date.end(),
                       [](double part) { return isWithin(part, 0, 9999) && part == std::floor(part); });
}

}  // namespace sim
