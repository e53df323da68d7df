#include "serial_transport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "fd_transport.h"

namespace visa_impl {
namespace {

struct BaudRate {
    ViUInt32 bitsPerSecond;
    speed_t code;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The line settings, kept whole so that every change rewrites termios from
// all of them.
struct LineSettings {
    ViUInt32 baud = 9600;
    ViUInt16 dataBits = 8;
    ViUInt16 parity = VI_ASRL_PAR_NONE;
    ViUInt16 stopBits = VI_ASRL_STOP_ONE;
    ViUInt16 flow = VI_ASRL_FLOW_NONE;
};

bool toTermios(const LineSettings &line, termios &tio) {
    const auto baud = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                                   [&](const BaudRate &rate) { return rate.bitsPerSecond == line.baud; });
    if (baud == std::end(kBaudRates)) return false;
    ::cfmakeraw(&tio);
    cfsetispeed(&tio, baud->code);
    cfsetospeed(&tio, baud->code);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[line.dataBits - 5];
    switch (line.parity) {
    case VI_ASRL_PAR_ODD:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case VI_ASRL_PAR_EVEN:
        tio.c_cflag |= PARENB;
        break;
    case VI_ASRL_PAR_MARK:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case VI_ASRL_PAR_SPACE:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (line.parity != VI_ASRL_PAR_NONE) tio.c_iflag |= INPCK;
    if (line.stopBits == VI_ASRL_STOP_TWO) tio.c_cflag |= CSTOPB;
    if (line.flow & VI_ASRL_FLOW_RTS_CTS) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (line.flow & VI_ASRL_FLOW_XON_XOFF) tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return true;
}

// A read waits with poll() and then reads, two system calls where a socket
// needs one: a terminal's own read time-out (VTIME) starts over whenever a
// signal handler installed with SA_RESTART interrupts the read, so with
// such signals arriving a read from a silent instrument would never end.
// poll() is restarted with only what is left of its time-out.
class SerialTransport final : public FdTransport {
public:
    using FdTransport::FdTransport;

    ~SerialTransport() override { ::ioctl(fd(), TIOCNXCL); }

    ViStatus apply(ViAttr attribute, ViAttrState value) override {
        LineSettings next = line_;
        switch (attribute) {
        case VI_ATTR_ASRL_BAUD:
            next.baud = static_cast<ViUInt32>(value);
            break;
        case VI_ATTR_ASRL_DATA_BITS:
            next.dataBits = static_cast<ViUInt16>(value);
            break;
        case VI_ATTR_ASRL_PARITY:
            next.parity = static_cast<ViUInt16>(value);
            break;
        case VI_ATTR_ASRL_STOP_BITS:
            next.stopBits = static_cast<ViUInt16>(value);
            break;
        case VI_ATTR_ASRL_FLOW_CNTRL:
            next.flow = static_cast<ViUInt16>(value);
            break;
        default:
            return VI_ERROR_NSUP_ATTR;
        }
        termios tio{};
        if (::tcgetattr(fd(), &tio) != 0) return VI_ERROR_IO;
        if (!toTermios(next, tio)) return VI_ERROR_NSUP_ATTR_STATE;
        if (::tcsetattr(fd(), TCSANOW, &tio) != 0) return VI_ERROR_NSUP_ATTR_STATE;
        line_ = next;
        return VI_SUCCESS;
    }

    // What waits in either direction is dropped (on a pseudo-terminal that
    // includes what the instrument has not read yet), then whatever is still
    // on its way: a late reply ends the drain only once the line is quiet.
    ViStatus dropReceived() override { return ::tcflush(fd(), TCIFLUSH) == 0 ? VI_SUCCESS : VI_ERROR_IO; }
    ViStatus dropUnsent() override { return ::tcflush(fd(), TCOFLUSH) == 0 ? VI_SUCCESS : VI_ERROR_IO; }
    // tcdrain() has no time-out; the output queue is watched instead.
    ViStatus finishSending(const Deadline &deadline) override {
        for (;;) {
            int unsent = 0;
            if (::ioctl(fd(), TIOCOUTQ, &unsent) != 0) return VI_ERROR_IO;
            if (unsent == 0) return VI_SUCCESS;
            if (deadline.expired()) return VI_ERROR_TMO;
            ::poll(nullptr, 0, std::min(deadline.pollMs() < 0 ? 10 : deadline.pollMs(), 10));
        }
    }

    ViStatus reestablish(const Deadline &deadline, Deadline::Clock::time_point lateRepliesUntil) override {
        if (::tcflush(fd(), TCIOFLUSH) != 0) return VI_ERROR_IO;
        return drainUntilQuiet(deadline, lateRepliesUntil);
    }

protected:
    ssize_t receive(ViByte *into, std::size_t capacity) override { return ::read(fd(), into, capacity); }
    ssize_t send(const ViByte *bytes, std::size_t count) override { return ::write(fd(), bytes, count); }
    ViStatus failure(int error) const override { return error == 0 || error == EIO ? VI_ERROR_CONN_LOST : VI_ERROR_IO; }

private:
    LineSettings line_;
};

}  // namespace

ViStatus openSerialTransport(const ResourceAddress &address, ViUInt32, std::unique_ptr<Transport> &transport) {
    const int fd = ::open(address.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case EBUSY:
            return VI_ERROR_RSRC_BUSY;
        case EACCES:
        case EPERM:
            return VI_ERROR_SYSTEM_ERROR;
        default:
            return VI_ERROR_RSRC_NFOUND;
        }
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return VI_ERROR_RSRC_NFOUND;
    }
    // Both guards: TIOCEXCL keeps out other programs (but not root), the
    // advisory lock keeps out every program that asks, this library included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return VI_ERROR_RSRC_BUSY;
    }
    ::ioctl(fd, TIOCEXCL);
    transport = std::make_unique<SerialTransport>(fd);
    return VI_SUCCESS;
}

}  // namespace visa_impl

namespace visa_impl {
namespace {

// Device numbers of serial lines and pseudo-terminal slaves, from the
// kernel's list of terminal drivers.
struct DeviceRange {
    unsigned major, firstMinor, lastMinor;
};

std::vector<DeviceRange> serialDeviceRanges() {
    std::vector<DeviceRange> ranges;
    std::ifstream drivers("/proc/tty/drivers");
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream fields(line);
        std::string name, path, minors, type;
        unsigned major = 0;
        if (!(fields >> name >> path >> major >> minors >> type)) continue;
        if (type != "serial" && type != "pty:slave") continue;
        DeviceRange range{major, 0, 0};
        const auto dash = minors.find('-');
        const std::string first = minors.substr(0, dash);
        const std::string last = dash == std::string::npos ? first : minors.substr(dash + 1);
        if (std::from_chars(first.data(), first.data() + first.size(), range.firstMinor).ec != std::errc() ||
            std::from_chars(last.data(), last.data() + last.size(), range.lastMinor).ec != std::errc())
            continue;
        ranges.push_back(range);
    }
    return ranges;
}

bool isSerialLine(const std::filesystem::path &path, const std::vector<DeviceRange> &ranges) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    return std::any_of(ranges.begin(), ranges.end(), [&](const DeviceRange &range) {
        return major(info.st_rdev) == range.major && minor(info.st_rdev) >= range.firstMinor &&
               minor(info.st_rdev) <= range.lastMinor;
    });
}

// The number after `prefix` in a device name ("ttyS12" -> 12).
std::optional<unsigned> numberAfter(const std::string &name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    unsigned number = 0;
    const char *first = name.data() + prefix.size(), *last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) return std::nullopt;
    return number;
}

// A ttyS port has a UART behind it when the kernel knows its type.
bool uartPresent(const std::string &device) {
    std::ifstream type("/sys/class/tty/" + device + "/type");
    int code = 0;
    return type >> code && code != 0;
}

// The directory an expression names literally after "ASRL", with its
// trailing '/': "ASRL/dev/pts/?*::INSTR" gives "/dev/pts/".
std::optional<std::string> literalDirectory(std::string_view expression) {
    constexpr std::string_view keyword = "ASRL";
    if (expression.size() <= keyword.size() ||
        !std::equal(keyword.begin(), keyword.end(), expression.begin(),
                    [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); }))
        return std::nullopt;
    std::string_view literal = expression.substr(keyword.size());
    literal = literal.substr(0, literal.find_first_of("?*+[]()|\\{"));
    const auto slash = literal.rfind('/');
    if (literal.empty() || literal.front() != '/' || slash == std::string_view::npos) return std::nullopt;
    return std::string(literal.substr(0, slash + 1));
}

}  // namespace

void findSerialPorts(std::string_view expression, std::vector<std::string> &names) {
    const auto ranges = serialDeviceRanges();
    std::vector<std::pair<unsigned, std::string>> numbered;  // ttyS ports, by number
    std::set<std::string> byPath;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (const auto port = numberAfter(name, "ttyS")) {
            if (uartPresent(name) && isSerialLine(entry.path(), ranges)) numbered.emplace_back(*port, name);
        } else if ((numberAfter(name, "ttyUSB") || numberAfter(name, "ttyACM")) && isSerialLine(entry.path(), ranges)) {
            byPath.insert(entry.path().string());
        }
    }
    if (const auto directory = literalDirectory(expression)) {
        for (const auto &entry : std::filesystem::directory_iterator(*directory, error))
            if (isSerialLine(entry.path(), ranges) && !numberAfter(entry.path().filename().string(), "ttyS"))
                byPath.insert(entry.path().string());
    }
    std::sort(numbered.begin(), numbered.end());
    for (const auto &[port, name] : numbered) names.push_back("ASRL" + std::to_string(port + 1) + "::INSTR");
    for (const auto &path : byPath) names.push_back("ASRL" + path + "::INSTR");
}

}  // namespace visa_impl
