// The command and reply log a user turns on to debug a script: one line per
// event, with the wall-clock time and the connection it came over. The time
// stamp and where the lines go are handed in by sim/io.
#ifndef KORVATEP_SIM_TRACE_H
#define KORVATEP_SIM_TRACE_H

#include <functional>
#include <string>
#include <string_view>

namespace sim {

class Trace {
public:
    using TimeStamp = std::function<std::string()>;   // "14:03:07.412"
    using Output = std::function<void(std::string)>;  // takes one line, '\n' included

    Trace(TimeStamp timeStamp, Output output) : timeStamp_(std::move(timeStamp)), output_(std::move(output)) {}
    void received(std::string_view connection, std::string_view line);
    void sent(std::string_view connection, std::string_view reply);
    void note(std::string_view connection, std::string_view event);

private:
    void write(std::string_view connection, std::string_view arrow, std::string_view text);
    TimeStamp timeStamp_;
    Output output_;
};

}  // namespace sim

#endif
