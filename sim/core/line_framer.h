// Cuts received bytes into command lines. A line ends with CR or LF (so CR LF
// works too); empty lines are dropped. A line longer than the bound is
// discarded whole and reported, so input never costs more memory than that.
#ifndef KORVATEP_SIM_LINE_FRAMER_H
#define KORVATEP_SIM_LINE_FRAMER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct ReceivedLine {
    std::string text;
    bool overlong = false;       // text is empty; the line was discarded
    bool overlongQuery = false;  // the discarded line ended in '?'
};

class LineFramer {
public:
    static constexpr std::size_t longestLine = 4096;

    void feed(std::string_view bytes, std::vector<ReceivedLine> &lines);

private:
    void take(std::string_view piece);

    std::string pending_;
    bool discarding_ = false;
    char lastVisible_ = '\0';  // of the line being discarded
};

}  // namespace sim

#endif
