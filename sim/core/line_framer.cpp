#include "line_framer.h"

namespace sim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void LineFramer::feed(std::string_view bytes, std::vector<ReceivedLine> &lines) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        take(bytes.substr(0, end));
        if (end == std::string_view::npos) return;
        if (discarding_) {
            lines.push_back(ReceivedLine{{}, true, lastVisible_ == '?'});
            discarding_ = false;
        } else if (!pending_.empty()) {
            lines.push_back(ReceivedLine{std::move(pending_), false, false});
        }
        pending_.clear();
        bytes.remove_prefix(end + 1);
    }
}

// Bytes of a line, without its end. Past the bound the line is discarded;
// only its last visible byte is kept, to tell a query from a command.
void LineFramer::take(std::string_view piece) {
    if (!discarding_ && pending_.size() + piece.size() <= longestLine) {
        pending_.append(piece);
        return;
    }
    if (!discarding_) {
        piece.remove_prefix(longestLine - pending_.size());
        discarding_ = true;
        lastVisible_ = piece.front();
        piece.remove_prefix(1);
        pending_.clear();
        pending_.shrink_to_fit();
    }
    for (char c : piece) {
        if (!isBlank(c)) lastVisible_ = c;
    }
}

}  // namespace sim
