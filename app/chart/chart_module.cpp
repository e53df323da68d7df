#include "chart_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace chart {

namespace {

ChartPlotFactory *factory = nullptr;

// Where the module may lie, in this order: beside the program (a build
// tree), then the installed layout's private library directory.
std::vector<std::filesystem::path> candidates() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path directory = program.parent_path();
    return {directory / QARNEL_CHART_MODULE_FILE,
            (directory / QARNEL_CHART_MODULE_INSTALLED_DIR / QARNEL_CHART_MODULE_FILE).lexically_normal()};
}

// Loads the module once; kept for the rest of the run (its objects live on).
ChartPlotFactory *loadFactory(std::string &problem) {
    if (factory) return factory;
    std::string looked;
    for (const std::filesystem::path &path : candidates()) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            looked += (looked.empty() ? "" : ", ") + path.parent_path().string();
            continue;
        }
        void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *why = ::dlerror();
            problem = "The chart module " + path.string() + " cannot be loaded: " + (why ? why : "unknown reason");
            return nullptr;
        }
        factory = reinterpret_cast<ChartPlotFactory *>(::dlsym(module, kChartPlotFactoryName));
        if (!factory)
            problem = "The chart module " + path.string() + " has no entry point " + kChartPlotFactoryName;
        return factory;
    }
    problem = std::string("The chart module ") + QARNEL_CHART_MODULE_FILE + " is not installed (looked in " + looked +
              ")";
    return nullptr;
}

}  // namespace

std::unique_ptr<ChartPlot> makeChartPlot(QWidget *canvas, std::string &problem) {
    ChartPlotFactory *make = loadFactory(problem);
    if (!make) return nullptr;
    return std::unique_ptr<ChartPlot>(make(canvas));
}

bool chartModuleLoaded() { return factory != nullptr; }

}  // namespace chart
