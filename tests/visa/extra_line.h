// An instrument that answers each query "Q<n>" with "R<n>", and once, for
// query kExtraLineAt, sends a second line behind its reply; and a client
// that sends many queries in a row and tallies what each one got.
#ifndef QARNEL_TESTS_EXTRA_LINE_H
#define QARNEL_TESTS_EXTRA_LINE_H

#include <string>

#include "visa_session.h"

namespace extra_line {

constexpr int kExtraLineAt = 10;

// The instrument's answer to one query (without its terminator).
inline std::string answer(const std::string &query, char terminator) {
    const std::string number = query.substr(1);
    std::string reply = "R" + number + terminator;
    if (number == std::to_string(kExtraLineAt)) reply += std::string("extra") + terminator;
    return reply;
}

struct Tally {
    int answered = 0;
    int wrong = 0;  // a reply that was not the query's own
    int failed = 0;
    int lastFailed = 0;
};

// `calls` queries "Q1", "Q2"..., each followed by `ending` and read back.
inline Tally queryAll(const Session &session, int calls, const std::string &ending, char terminator) {
    Tally tally;
    for (int n = 1; n <= calls; ++n) {
        const std::string number = std::to_string(n);
        const Session::Reply reply =
            session.write("Q" + number + ending) < 0 ? Session::Reply{VI_ERROR_IO, {}} : session.read();
        if (reply.status < 0) {
            ++tally.failed;
            tally.lastFailed = n;
        } else if (reply.bytes == "R" + number + terminator) {
            ++tally.answered;
        } else {
            ++tally.wrong;
        }
    }
    return tally;
}

}  // namespace extra_line

#endif
