/*
 * Fills a ProcessSample from /proc/PID/status (VmRSS, in kB, turned into MiB) and /proc/PID/stat
 * (utime plus stime in clock ticks, turned into seconds). It returns false when VmRSS is missing,
 * the stat line has no ")", or it ends before field 15.
 */
#include "process_sample.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

bool sampleProcess(pid_t pid, ProcessSample &sample) {
    const std::string directory = "/proc/" + std::to_string(pid);
    std::ifstream status(directory + "/status");
    bool haveResident = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // stod stops at " kB": 20480 kB gives 20.0 MiB.
            sample.residentMiB = std::stod(line.substr(6)) / 1024.0;
            haveResident = true;
        }
    }
    std::ifstream statFile(directory + "/stat");
    std::string stat;
    std::getline(statFile, stat);
    // Fields after the command name, which is in parentheses and may hold
    // blanks: state is field 3, utime field 14, stime field 15.
    const auto nameEnd = stat.rfind(')');
    if (!haveResident || nameEnd == std::string::npos) return false;
    // The + 2 skips ") ", so the first word read is the state, field 3.
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    long user = 0, system = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) user = std::stol(field);
        if (number == 15) system = std::stol(field);
    }
    // 250 ticks at 100 ticks per second give 2.5 s.
    sample.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return static_cast<bool>(fields);
}
