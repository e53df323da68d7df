// The metrics endpoint's source: each scrape copies the status board and
// builds the metric families from the copy, so it never waits on a supply.
#ifndef KORVATEP_EXPORTER_STATUS_COLLECTABLE_H
#define KORVATEP_EXPORTER_STATUS_COLLECTABLE_H

#include <prometheus/collectable.h>

#include "exposition.h"

namespace exporter {

class StatusCollectable : public prometheus::Collectable {
public:
    StatusCollectable(const SupplyStatusBoard &board, std::string version)
        : board_(board), version_(std::move(version)) {}

    std::vector<prometheus::MetricFamily> Collect() const override {
        return metricFamilies(board_.snapshot(), version_);
    }

private:
    const SupplyStatusBoard &board_;
    std::string version_;
};

}  // namespace exporter

#endif
