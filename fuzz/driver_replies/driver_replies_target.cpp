// The driver's reply conversion, through the scripted instrument of our VISA
// library: a run of queries, each answered by a reply the input chooses to
// be on time, late (after its query timed out, before the next one), over
// long, or made of the input's own bytes.
// Oracle: no converted value ever comes from another query's reply. Each
// query's own reply carries a number no other reply carries; a query that
// succeeds returns its own number (or, for a reply of arbitrary bytes,
// whatever those bytes say).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "KORVATEP.h"
#include "fuzz_check.h"
#include "visa_test_seam.h"

namespace {

struct Kind {
    const char *resource;
    const char *replyEnd;
};

// GPIB ends a reply by END, serial by CR, LAN by LF.
const Kind kinds[] = {
    {"GPIB::5::INSTR", ""},
    {"ASRL1::INSTR", "\r"},
    {"TCPIP::192.0.2.7::5025::SOCKET", "\n"},
};

using RealQuery = ViStatus (*)(ViSession, const ViChar[], ViReal64 *);
const RealQuery queries[] = {
    KORVATEP_OutputVoltQuery, KORVATEP_OutputCurrQuery, KORVATEP_OutputOVPQuery,
    KORVATEP_MeasureDCVolt,   KORVATEP_MeasureDCCurr,   KORVATEP_protDelayQuery,
};

enum class Reply { OnTime, Late, Overlong, Arbitrary, Count };

// Reads the input a byte at a time; zeros once it is used up.
struct Input {
    const std::uint8_t *data;
    std::size_t size;
    std::uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

std::string number(int step) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.250", 1000 + step);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input input{data, size};
    const Kind &kind = kinds[input.next() % std::size(kinds)];
    const visa_seam::InstalledScript script(kind.resource);
    ViSession session = VI_NULL;
    if (KORVATEP_init(kind.resource, VI_FALSE, VI_FALSE, &session) < 0) return 0;

    std::string late;  // a reply still on its way, from the step before
    for (int step = 0; step < 16 && input.size > 0; ++step) {
        const RealQuery query = queries[input.next() % std::size(queries)];
        const auto reply = static_cast<Reply>(input.next() % static_cast<int>(Reply::Count));
        const std::string own = number(step);
        if (!late.empty()) script->queueLateReply(late + kind.replyEnd);
        late.clear();
        switch (reply) {
        case Reply::OnTime:
            script->queueReply(own + kind.replyEnd);
            break;
        case Reply::Late:
            late = own;
            break;  // nothing now: the query times out
        case Reply::Overlong:
            script->queueReply(own + ";" + std::string(32 + 8 * input.next(), '#') + kind.replyEnd);
            break;
        case Reply::Arbitrary: {
            std::string bytes;
            for (std::size_t n = input.next() % 64; n > 0 && input.size > 0; --n) {
                const char c = static_cast<char>(input.next());
                if (c != '\r' && c != '\n') bytes += c;  // one reply, not two
            }
            script->queueReply(bytes + kind.replyEnd);
            break;
        }
        case Reply::Count:
            break;
        }
        ViReal64 value = -1.0;
        const ViStatus status = query(session, "1", &value);
        if (status >= 0 && reply != Reply::Arbitrary) FUZZ_CHECK(std::fabs(value - std::stod(own)) < 1e-9);
        if (reply == Reply::Late) FUZZ_CHECK(status < 0);
    }
    KORVATEP_close(session);
    return 0;
}
