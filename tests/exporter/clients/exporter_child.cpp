/*
 * Starts korvatep-exporter from this test program's own directory on an ephemeral loopback port.
 * It waits up to 10 s for a first line beginning with "listening", then parses the port from that
 * line's last space-separated word.
 */
#include "exporter_child.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

std::unique_ptr<ExporterChild> startExporter(const std::vector<std::string> &arguments) {
    auto exporter = std::make_unique<ExporterChild>();
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::vector<std::string> argv = {(here / "korvatep-exporter").string(), "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!exporter->process.start(argv)) return nullptr;
    std::string line;
    if (!exporter->process.readLine(line, std::chrono::steady_clock::now() + std::chrono::seconds(10)) ||
        !line.starts_with("listening"))
        return nullptr;
    exporter->port = std::atoi(line.substr(line.rfind(' ') + 1).c_str());
    return exporter;
}
