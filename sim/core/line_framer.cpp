#include "line_framer.h"

namespace sim {

void LineFramer::feed(std::string_view bytes, std::vector<ReceivedLine> &lines)
{
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            if (discarding_) {
                lines.push_back(ReceivedLine{{}, true, lastVisible_ == '?'});
                discarding_ = false;
            } else if (!pending_.empty()) {
                lines.push_back(ReceivedLine{std::move(pending_), false, false});
            }
            pending_.clear();
            continue;
        }
        if (discarding_) {
            if (c != ' ' && c != '\t') lastVisible_ = c;
            continue;
        }
        if (pending_.size() == longestLine) {
            discarding_ = true;
            lastVisible_ = c;
            pending_.clear();
            pending_.shrink_to_fit();
            continue;
        }
        pending_ += c;
    }
}

}  // namespace sim
