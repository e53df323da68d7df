// A driver session on a scripted instrument, opened the way an application
// opens one, for exact-byte and fault-injection cases.
#ifndef KORVATEP_TESTS_SCRIPTED_SESSION_H
#define KORVATEP_TESTS_SCRIPTED_SESSION_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "KORVATEP.h"
#include "visa_test_seam.h"

// One kind of interface: how a resource of that kind is named, what ends a
// command on the wire and what ends the instrument's replies.
struct InterfaceKind {
    const char *name;
    const char *resource;
    const char *commandEnd;  // the driver's "\r\n" on LAN, VISA's CR on serial, END on GPIB
    const char *replyEnd;
};

inline const InterfaceKind gpibKind{"GPIB", "GPIB::5::INSTR", "", ""};
inline const InterfaceKind serialKind{"Serial", "ASRL1::INSTR", "\r", "\r"};
inline const InterfaceKind lanKind{"LAN", "TCPIP::192.0.2.7::5025::SOCKET", "\r\n", "\n"};
// A TCPIP session like the raw socket's, whose messages also end with END.
inline const InterfaceKind vxi11Kind{"VXI11", "TCPIP::192.0.2.7::inst0::INSTR", "\r\n", "\n"};
inline const InterfaceKind allKinds[] = {gpibKind, serialKind, lanKind, vxi11Kind};

inline std::ostream &operator<<(std::ostream &out, const InterfaceKind &kind) { return out << kind.name; }

class ScriptedSession {
public:
    explicit ScriptedSession(const InterfaceKind &kind, ViBoolean idQuery = VI_FALSE, ViBoolean reset = VI_FALSE)
        : kind_(kind), script_(kind.resource) {
        initStatus_ = KORVATEP_init(kind.resource, idQuery, reset, &session_);
        script_->clearLog();
    }
    ~ScriptedSession() {
        if (session_ != VI_NULL) KORVATEP_close(session_);
    }
    ScriptedSession(const ScriptedSession &) = delete;
    ScriptedSession &operator=(const ScriptedSession &) = delete;

    ViSession session() const { return session_; }
    ViStatus initStatus() const { return initStatus_; }
    visa_seam::ScriptedInstrument &script() { return *script_; }

    // Queues one reply as the instrument ends it on this interface.
    void reply(const std::string &text) { script_->queueReply(text + kind_.replyEnd); }
    // The command texts as they went on the wire.
    std::vector<std::string> wire(const std::vector<std::string> &texts) const {
        std::vector<std::string> result;
        for (const std::string &text : texts) result.push_back(text + kind_.commandEnd);
        return result;
    }
    std::vector<visa_seam::Op> operations() const {
        std::vector<visa_seam::Op> result;
        for (const visa_seam::Call &call : script_->calls()) result.push_back(call.op);
        return result;
    }

private:
    const InterfaceKind &kind_;
    visa_seam::InstalledScript script_;
    ViSession session_ = VI_NULL;
    ViStatus initStatus_ = VI_SUCCESS;
};

#endif
