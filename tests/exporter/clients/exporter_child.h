// korvatep-exporter as a child process of a test or benchmark, on a free
// loopback port, stopped when it goes out of scope.
#ifndef KORVATEP_TESTS_EXPORTER_CHILD_H
#define KORVATEP_TESTS_EXPORTER_CHILD_H

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

struct ExporterChild {
    ChildProcess process;
    int port = 0;
};

// The exporter beside the running program, given `arguments` after
// "--listen 127.0.0.1:0"; null when it does not serve within 10 s.
std::unique_ptr<ExporterChild> startExporter(const std::vector<std::string> &arguments);

#endif
