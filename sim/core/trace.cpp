#include "trace.h"

#include <cstdio>

namespace sim {

namespace {

// Control characters and bytes beyond ASCII are shown as \xNN so that a
// garbled line stays one readable trace line.
void appendPrintable(std::string &shown, std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
}

}  // namespace

void Trace::received(std::string_view connection, std::string_view line) { write(connection, " > ", line); }

void Trace::sent(std::string_view connection, std::string_view reply) { write(connection, " < ", reply); }

void Trace::note(std::string_view connection, std::string_view event) { write(connection, " - ", event); }

void Trace::write(std::string_view connection, std::string_view arrow, std::string_view text) {
    std::string line = timeStamp_();
    line += ' ';
    line += connection;
    line += arrow;
    appendPrintable(line, text);
    line += '\n';
    output_(std::move(line));
}

}  // namespace sim
