// The command and reply log a user turns on to debug a script: one line per
// event, with the wall-clock time and the connection it came over.
#ifndef KORVATEP_SIM_TRACE_H
#define KORVATEP_SIM_TRACE_H

#include <ostream>
#include <string_view>

namespace sim {

class Trace {
public:
    explicit Trace(std::ostream &out) : out_(out) {}
    void received(std::string_view connection, std::string_view line);
    void sent(std::string_view connection, std::string_view reply);
    void note(std::string_view connection, std::string_view event);

private:
    void write(std::string_view connection, std::string_view arrow, std::string_view text);
    std::ostream &out_;
};

}  // namespace sim

#endif
