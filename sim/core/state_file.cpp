#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace sim {

namespace {

using Field = std::variant<double StoredSettings::*, std::string StoredSettings::*, long StoredSettings::*,
                           bool StoredSettings::*, CalDate StoredSettings::*>;

struct StoredField {
    const char *key;
    Field field;
};

const StoredField storedFields[] = {
    {"powerOnVolt", &StoredSettings::powerOnVolt},
    {"powerOnCurr", &StoredSettings::powerOnCurr},
    {"powerOnOvp", &StoredSettings::powerOnOvp},
    {"softVoltLimit", &StoredSettings::softVoltLimit},
    {"softCurrLimit", &StoredSettings::softCurrLimit},
    {"ip", &StoredSettings::ip},
    {"mask", &StoredSettings::mask},
    {"gateway", &StoredSettings::gateway},
    {"dns", &StoredSettings::dns},
    {"host", &StoredSettings::host},
    {"description", &StoredSettings::description},
    {"port", &StoredSettings::port},
    {"term", &StoredSettings::term},
    {"autoIp", &StoredSettings::autoIp},
    {"dhcpMode", &StoredSettings::dhcpMode},
    {"lanLedBlink", &StoredSettings::lanLedBlink},
    {"slaveBaud", &StoredSettings::slaveBaud},
    {"lastCalDate", &StoredSettings::lastCalDate},
    {"nextCalDate", &StoredSettings::nextCalDate},
};

std::string exactNumber(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

struct Writer {
    const StoredSettings &settings;
    std::string operator()(double StoredSettings::*m) const { return exactNumber(settings.*m); }
    std::string operator()(std::string StoredSettings::*m) const { return settings.*m; }
    std::string operator()(long StoredSettings::*m) const { return std::to_string(settings.*m); }
    std::string operator()(bool StoredSettings::*m) const { return settings.*m ? "1" : "0"; }
    std::string operator()(CalDate StoredSettings::*m) const
    {
        const CalDate &d = settings.*m;
        return exactNumber(d[0]) + " " + exactNumber(d[1]) + " " + exactNumber(d[2]);
    }
};

bool readNumber(const std::string &text, double &value)
{
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

struct Reader {
    StoredSettings &settings;
    const std::string &text;
    bool operator()(double StoredSettings::*m) const { return readNumber(text, settings.*m); }
    bool operator()(std::string StoredSettings::*m) const
    {
        settings.*m = text;
        return true;
    }
    bool operator()(long StoredSettings::*m) const
    {
        double value = 0;
        if (!readNumber(text, value)) return false;
        settings.*m = static_cast<long>(value);
        return true;
    }
    bool operator()(bool StoredSettings::*m) const
    {
        if (text != "0" && text != "1") return false;
        settings.*m = text == "1";
        return true;
    }
    bool operator()(CalDate StoredSettings::*m) const
    {
        std::istringstream in(text);
        CalDate date{};
        if (!(in >> date[0] >> date[1] >> date[2])) return false;
        settings.*m = date;
        return true;
    }
};

const StoredField *findField(const std::string &key)
{
    for (const StoredField &f : storedFields) {
        if (key == f.key) return &f;
    }
    return nullptr;
}

}  // namespace

std::string formatStoredSettings(const Chain &chain)
{
    std::string text = "# korvatep-sim stored settings: unit.<address>.<name>=<value>\n";
    for (const auto &[address, unit] : chain.units()) {
        const std::string prefix = "unit." + std::to_string(address) + ".";
        text += prefix + "model=" + unit.rating().modelName() + "\n";
        for (const StoredField &f : storedFields)
            text += prefix + f.key + "=" + std::visit(Writer{unit.stored()}, f.field) + "\n";
    }
    return text;
}

std::map<int, StoredSettings> parseStoredSettings(const std::string &text, const std::vector<UnitRating> &units,
                                                  std::ostream &warnings, std::string *otherUnits)
{
    std::map<int, StoredSettings> settings;
    std::map<int, const UnitRating *> specs;
    for (const UnitRating &rating : units) {
        specs[rating.address] = &rating;
        settings[rating.address] = StoredSettings::defaultsFor(rating);
    }
    std::map<int, bool> sameModel;
    std::map<int, bool> otherUnit;  // the address's last model line names a unit not in the chain
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        int address = 0;
        int keyStart = 0;
        const std::size_t equals = line.find('=');
        if (std::sscanf(line.c_str(), "unit.%d.%n", &address, &keyStart) != 1 || keyStart == 0 ||
            equals == std::string::npos) {
            warnings << "state file line " << lineNumber << " does not read; skipped\n";
            continue;
        }
        const std::string key = line.substr(keyStart, equals - keyStart);
        const std::string value = line.substr(equals + 1);
        const auto rating = specs.find(address);
        if (key == "model") {
            sameModel[address] = rating != specs.end() && value == rating->second->modelName();
            otherUnit[address] = !sameModel[address];
            if (rating != specs.end() && !sameModel[address])
                warnings << "state file holds a " << value << " at address " << address << ", not a "
                         << rating->second->modelName() << "; its settings are kept but not used\n";
        }
        if (otherUnit[address] && otherUnits) *otherUnits += line + "\n";
        if (key == "model" || !sameModel[address]) continue;
        const StoredField *field = findField(key);
        if (!field || !std::visit(Reader{settings[address], value}, field->field))
            warnings << "state file line " << lineNumber << " does not read; skipped\n";
    }
    return settings;
}

bool writeFileAtomically(const std::string &path, const std::string &content, std::string &error)
{
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == content.size() && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(complete ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::map<int, StoredSettings> StateFile::load(const std::vector<UnitRating> &units, std::ostream &warnings)
{
    std::ifstream in(path_);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    written_ = text.str();
    otherUnits_.clear();
    return parseStoredSettings(written_, units, warnings, &otherUnits_);
}

void StateFile::save(const Chain &chain, std::ostream &warnings)
{
    std::string text = formatStoredSettings(chain) + otherUnits_;
    if (text == written_) return;
    std::string error;
    if (writeFileAtomically(path_, text, error)) {
        written_ = std::move(text);
    } else {
        warnings << "korvatep-sim: " << error << "\n";
    }
}

}  // namespace sim
