// The controls each panel file must hold, made known to the runtime before
// any panel loads: a file edited in Qt Designer that lost one is refused at
// loading, with the missing ids named, rather than failing later control by
// control.
#include <iterator>
#include <span>
#include <vector>

#include "chain_panel.h"
#include "chart_panel.h"

#include "currramp_panel.h"
#include "eventstatus_panel.h"
#include "pulse_panel.h"
#include "pwron_panel.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "softlimit_panel.h"
#include "userif_panel.h"
#include "voltramp_panel.h"

namespace {

struct PanelRequirement {
    const char *fileName;
    std::span<const int> controls;
};

// The main panel also holds the chart's and the chain overview's buttons and dock areas.
const std::vector<int> mainPanelControls = [] {
    std::vector<int> ids(std::begin(MAIN_CONTROLS), std::end(MAIN_CONTROLS));
    ids.insert(ids.end(), std::begin(CHART_MAIN_CONTROLS), std::end(CHART_MAIN_CONTROLS));
    ids.insert(ids.end(), std::begin(CHAIN_MAIN_CONTROLS), std::end(CHAIN_MAIN_CONTROLS));
    return ids;
}();

const PanelRequirement panelRequirements[] = {
    {USERIF_PANEL_FILE, USERIF_CONTROLS},     {MAIN_PANEL_FILE, mainPanelControls},
    {PWRON_PANEL_FILE, PWRON_CONTROLS},       {SOFT_PANEL_FILE, SOFT_CONTROLS},
    {VOLTRAMP_PANEL_FILE, VOLTRAMP_CONTROLS}, {CURRRAMP_PANEL_FILE, CURRRAMP_CONTROLS},
    {EVSTAT_PANEL_FILE, EVSTAT_CONTROLS},     {PULSE_PANEL_FILE, PULSE_CONTROLS},
    {CHART_PANEL_FILE, CHART_CONTROLS},       {CHAIN_PANEL_FILE, CHAIN_CONTROLS},
};

}  // namespace

void requirePanelControls() {
    for (const PanelRequirement &panel : panelRequirements)
        RequirePanelControls(panel.fileName, panel.controls.data(), panel.controls.size());
}
