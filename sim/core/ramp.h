// A level that either holds or moves linearly to a target over a time span.
#ifndef KORVATEP_SIM_RAMP_H
#define KORVATEP_SIM_RAMP_H

namespace sim {

class Ramp {
public:
    void hold(double level);
    void start(double from, double to, double startTime, double seconds);
    void stopAt(double now);  // freezes the level where it stands
    double at(double now) const;
    bool runningAt(double now) const;

private:
    double from_ = 0.0;
    double to_ = 0.0;
    double startTime_ = 0.0;
    double seconds_ = 0.0;
};

}  // namespace sim

#endif
