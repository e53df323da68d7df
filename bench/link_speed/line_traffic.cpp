/*
 * Counts the characters of one span of the simulator's trace file. countTraffic seeks to a byte
 * offset, usually taken earlier with traceMark, and reads records until the end offset. The
 * character after " pty " sorts each record: '>' adds to toChain and stamps the line in
 * linesTaken, '<' adds to fromChain. periodOf turns a line's first and last stamps into a mean
 * interval.
 */
#include "line_traffic.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The trace writes control characters and bytes beyond ASCII as "\xNN".
long characters(const std::string &text) {
    long count = 0;
    // Each "\xNN" takes four trace characters but stands for one line character, so "A\x0dB"
    // counts 3.
    for (std::size_t i = 0; i < text.size(); ++count) i += text.compare(i, 2, "\\x") == 0 ? 4 : 1;
    return count;
}

}  // namespace

long LineTraffic::taken(const std::string &line) const {
    const auto found = linesTaken.find(line);
    return found == linesTaken.end() ? 0 : found->second.count;
}

double LineTraffic::periodOf(const std::string &line) const {
    const auto found = linesTaken.find(line);
    if (found == linesTaken.end() || found->second.count < 2) return 0.0;
    const Taken &taken = found->second;
    // Taken 3 times, first at 10.0 and last at 12.0: (12.0 - 10.0) / 2 = 1.0 s.
    return (taken.lastAt - taken.firstAt) / static_cast<double>(taken.count - 1);
}

std::size_t traceMark(const std::string &traceFile) {
    std::error_code error;
    const auto size = std::filesystem::file_size(traceFile, error);
    // A missing file reads as 0, the start of any later trace.
    return error ? 0 : static_cast<std::size_t>(size);
}

// "14:03:07.413 pty > MEASURE1:VOLTAGE?" and "14:03:07.413 pty < 0.000".
LineTraffic countTraffic(const std::string &traceFile, std::size_t from, std::size_t to) {
    LineTraffic traffic;
    std::ifstream in(traceFile, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::string record;
    std::size_t at = from;
    while (at < to && std::getline(in, record)) {
        // Adds one for the newline getline drops, so `at` stays a byte offset into the file.
        at += record.size() + 1;
        const std::size_t arrow = record.find(" pty ");
        // The text starts at arrow + 7, after " pty ", the direction and a blank.
        if (arrow == std::string::npos || record.size() < arrow + 7) continue;
        const char direction = record[arrow + 5];
        const std::string text = record.substr(arrow + 7);
        if (direction == '>') {
            // Adds one for the CR each line carries.
            traffic.toChain += characters(text) + 1;
            int hours = 0, minutes = 0;
            double seconds = 0;
            std::sscanf(record.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds);
            LineTraffic::Taken &taken = traffic.linesTaken[text];
            taken.lastAt = hours * 3600.0 + minutes * 60.0 + seconds;
            if (taken.count++ == 0) taken.firstAt = taken.lastAt;
        } else if (direction == '<') {
            traffic.fromChain += characters(text) + 1;
        }
    }
    return traffic;
}
