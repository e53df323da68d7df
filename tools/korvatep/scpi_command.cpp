// scpi 'TEXT': one raw command line through our VISA library, on the
// session the driver opened (so with the driver's serial and LAN settings),
// for whatever the tool has no subcommand for.
#include <memory>

#include "commands.h"

namespace tool {

namespace {

constexpr ViUInt32 lockTimeoutMs = 7000;
constexpr ViUInt32 readChunk = 4096;

// The driver's terminator rule: a LAN socket needs the line end written;
// on serial and GPIB the VISA session ends the message itself. The kind of
// session is VISA's to tell, however the resource name was written.
std::string terminated(const SupplySession &supply, const std::string &text) {
    ViUInt16 kind = 0;
    supply.check(viGetAttribute(supply.handle(), VI_ATTR_INTF_TYPE, &kind), "reading the interface type");
    return kind == VI_INTF_TCPIP ? text + "\r\n" : text;
}

// A line holding a query gets exactly one reply line. A '?' inside a quoted
// string ("why?") is data, not a query.
bool holdsQuery(const std::string &text) {
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '?') {
            return true;
        }
    }
    return false;
}

// Writes the line and, for a query, reads its reply, all under the
// session's exclusive lock so no other session comes in between.
std::string sendLine(const SupplySession &supply, const std::string &text) {
    const ViSession vi = supply.handle();
    supply.check(viLock(vi, VI_EXCLUSIVE_LOCK, lockTimeoutMs, VI_NULL, VI_NULL), "locking the session");
    struct Unlock {
        ViSession vi;
        ~Unlock() { viUnlock(vi); }
    } unlock{vi};

    const std::string line = terminated(supply, text);
    ViUInt32 written = 0;
    supply.check(viWrite(vi, reinterpret_cast<ViConstBuf>(line.data()), static_cast<ViUInt32>(line.size()), &written),
                 "writing the command");
    if (!holdsQuery(text)) return "";

    std::string reply;
    ViStatus status = VI_SUCCESS_MAX_CNT;
    while (status == VI_SUCCESS_MAX_CNT) {  // the reply did not fit: read on
        ViByte chunk[readChunk];
        ViUInt32 count = 0;
        status = supply.check(viRead(vi, chunk, readChunk, &count), "reading the reply");
        reply.append(reinterpret_cast<const char *>(chunk), count);
    }
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return reply;
}

}  // namespace

void addScpiCommand(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto text = std::make_shared<std::string>();
    CLI::App *command = app.add_subcommand(
        "scpi",
        "Send one raw SCPI line (command or query) and print the reply of a query; the unit number is part "
        "of the text (SOURCE2:VOLTAGE?), -u does not apply");
    command->add_option("text", *text, "the SCPI line, quoted, e.g. 'SOURCE1:VOLTAGE?'")->required();
    commands.add(command, [&options, text] {
        if (options.unitGiven) {
            throw UsageError("scpi takes the unit in its text (SOURCE2:VOLTAGE?, *IDN2?); -u does not apply");
        }
        runOnUnit(options, [&](SupplySession &supply, Report &report) {
            const std::string reply = sendLine(supply, *text);
            if (holdsQuery(*text)) report.text("reply", reply);
        });
    });
}

}  // namespace tool
