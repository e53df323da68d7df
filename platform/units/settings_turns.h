// Which units a poller's round reads the settings of (setpoints, output
// state, protection condition): they change only by a command or a trip,
// so each unit's are read once every few rounds, the units' turns spread
// over the rounds so that every round costs about the same. The measured
// values are read every round. No I/O.
#ifndef KORVATEP_UNITS_SETTINGS_TURNS_H
#define KORVATEP_UNITS_SETTINGS_TURNS_H

#include <cstddef>

namespace korvatep::units {

class SettingsTurns {
public:
    explicit SettingsTurns(std::size_t everyRounds) : every_(everyRounds < 1 ? 1 : everyRounds) {}

    // A new round begins.
    void nextRound() { round_ = (round_ + 1) % every_; }
    // Whether the round's unit at `position` (its place in the chain's
    // order) reads its settings in this round.
    bool due(std::size_t position) const { return position % every_ == round_; }

private:
    std::size_t every_;
    std::size_t round_ = 0;
};

}  // namespace korvatep::units

#endif
