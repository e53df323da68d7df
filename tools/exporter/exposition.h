// The supplies' status as Prometheus metric families, without I/O: names in
// base units, one series per supply or per unit, readings only while they
// are fresh.
#ifndef KORVATEP_EXPORTER_EXPOSITION_H
#define KORVATEP_EXPORTER_EXPOSITION_H

#include <string>
#include <string_view>
#include <vector>

#include <prometheus/metric_family.h>

#include "supply_status.h"

namespace exporter {

std::vector<prometheus::MetricFamily> metricFamilies(const std::vector<SupplyStatus> &supplies,
                                                     const std::string &version);

// A text from an instrument as a label value: valid UTF-8 without control
// characters (each invalid byte or control character becomes U+FFFD), with
// the blanks around it removed. Quotes and backslashes stay; the text
// format escapes them.
std::string labelText(std::string_view text);

}  // namespace exporter

#endif
