/*
 * Feeds received bytes through its LineFramer, runs each complete line on the shared Chain through
 * executeLine, and returns one terminated reply per answered line. The fault options are applied
 * on the way: lines asking a listed query get no reply, every n-th reply is replaced by fixed
 * bytes, short replies are padded, and after a set number of lines the session stops reading. The
 * Chain and FaultOptions are held by reference, so both must outlive the Session.
 */
#include "session.h"

#include <algorithm>

#include "interpreter.h"

namespace sim {

namespace {

using namespace std::string_view_literals;

// Bytes no reply ever holds: control characters, NUL, DEL and bytes that
// are not valid UTF-8.
constexpr std::string_view garbage = "\x01\xfe\x7f#\x02\xc3\x28%\xff\x00&\x1b[\x80\x90?"sv;

}  // namespace

Session::Session(Chain &chain, const FaultOptions &faults, std::string replyTerminator, Trace *trace, std::string name)
    : chain_(chain), faults_(faults), terminator_(std::move(replyTerminator)), trace_(trace), name_(std::move(name)) {
    for (const std::string &query : faults.neverAnswer) {
        // Each listed query is looked up once as a table row, and replies are later matched by row
        // pointer. A name findQuery does not resolve is left out.
        if (const CommandRow *row = findQuery(query)) silentQueries_.push_back(row);
    }
}

std::vector<std::string> Session::receive(std::string_view bytes) {
    std::vector<std::string> replies;
    // Once a close is requested, further bytes are neither framed nor executed.
    if (closeRequested_) return replies;
    std::vector<ReceivedLine> lines;
    framer_.feed(bytes, lines);
    for (const ReceivedLine &line : lines) {
        if (line.overlong) {
            if (trace_) trace_->note(name_, "line longer than 4096 bytes discarded");
            chain_.report(ScpiError::InputBufferOverrun, 1);
            // An overlong query line still gets one reply, empty before the faults are applied.
            // The error is reported with 1 as its unit.
            if (line.overlongQuery) replies.push_back(disturb("") + terminator_);
        } else {
            if (trace_) trace_->received(name_, line.text);
            bool answered = false;
            bool relayed = false;
            std::string reply = replyFor(line.text, answered, relayed);
            // Lines without a query, or silenced ones, add no reply and leave lastReplyRelayed_ as
            // it was.
            if (answered) {
                replies.push_back(disturb(std::move(reply)) + terminator_);
                lastReplyRelayed_ = relayed;
            }
        }
        // Overlong lines count too. With closeAfter 3, the third line's reply is still returned,
        // but the lines after it in this batch are dropped.
        if (faults_.closeAfter > 0 && ++linesReceived_ >= faults_.closeAfter) {
            closeRequested_ = true;
            if (trace_) trace_->note(name_, "closing the connection, as --close-after asks");
            break;
        }
    }
    return replies;
}

std::string Session::replyFor(const std::string &line, bool &answered, bool &relayed) {
    const LineResult result = executeLine(chain_, line);
    const bool silenced =
        std::any_of(result.queriesAsked.begin(), result.queriesAsked.end(), [&](const CommandRow *row) {
            // One listed query silences the whole line: "MEAS:VOLT?;*IDN?" gets no reply at all,
            // though both were executed.
            return std::find(silentQueries_.begin(), silentQueries_.end(), row) != silentQueries_.end();
        });
    if (silenced && trace_) trace_->note(name_, "no reply, as --never-answer asks");
    answered = result.hasQuery && !silenced;
    relayed = result.beyondFirstUnit;
    return result.reply;
}

std::string Session::disturb(std::string reply) {
    ++repliesSent_;
    // repliesSent_ counts every reply, including overlong-query ones. With garbageEvery 3, the
    // 3rd, 6th and 9th replies are replaced.
    if (faults_.garbageEvery > 0 && repliesSent_ % faults_.garbageEvery == 0) reply = std::string(garbage);
    // With overlongReply 10, a 5-byte reply gets ';' and then '#' up to 10 bytes. Longer replies,
    // and overlongReply 0, leave it as it is. The terminator is added after the padding.
    if (reply.size() < faults_.overlongReply) {
        reply += ';';
        reply.resize(faults_.overlongReply, '#');
    }
    if (trace_) trace_->sent(name_, reply);
    return reply;
}

}  // namespace sim
