#include "refused_replies.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace korvatep {

namespace {

constexpr std::size_t shownBytes = 40;  // escaped, within a 256-byte message

// A type of this file's own, so that the map's code stays inside the
// library instead of being exported with it.
struct Refused {
    std::string text;
};

std::mutex lock;
std::map<ViSession, Refused> refused;

std::string printable(std::string_view reply) {
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.remove_suffix(1);
    std::string text = "\"";
    for (const char c : reply.substr(0, shownBytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    if (reply.size() > shownBytes) text += "...";
    return text + "\"";
}

}  // namespace

void noteRefusedReply(ViSession session, std::string_view reply) {
    std::string text = printable(reply);
    const std::lock_guard guard(lock);
    // find and emplace, not operator[]: its piecewise construction would put
    // a unique standard-library symbol among the library's exports.
    const auto found = refused.find(session);
    if (found != refused.end()) {
        found->second.text = std::move(text);
    } else {
        refused.emplace(session, Refused{std::move(text)});
    }
}

std::string refusedReplyOf(ViSession session) {
    const std::lock_guard guard(lock);
    const auto found = refused.find(session);
    return found == refused.end() ? std::string() : found->second.text;
}

void forgetRefusedReply(ViSession session) {
    const std::lock_guard guard(lock);
    refused.erase(session);
}

}  // namespace korvatep
