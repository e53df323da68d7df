/*
 * Reads one unit's row through readUnit and repackages it: the caller's time replaces the row's
 * time, and the other error-queue entries are copied over as code and text.
 */
#include "reading_sampler.h"

namespace tool {

Sample sampleReadings(const SupplySession &supply, int unit, std::chrono::system_clock::time_point time,
                      const GoOn &goOn) {
    korvatep::units::UnitRead read =
        korvatep::units::readUnit(supply.handle(), unit, {false, korvatep::units::MissingCheck::ErrorQueue}, goOn);
    Sample sample;
    sample.row = std::move(read.reading);
    sample.row.time = time;
    sample.abandoned = read.abandoned;
    for (const korvatep::units::ErrorEntry &entry : read.otherErrors) {
        sample.otherErrors.push_back({entry.code, entry.text});
    }
    return sample;
}

}  // namespace tool
