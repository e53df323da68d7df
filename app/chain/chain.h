// The chain overview: every unit of the chain in one table, live while it
// is shown, with all outputs off in one press, a click to address a unit,
// and a log of every unit's row. An addition to the main panel, with its
// own panel file ("Chain.uir") and callbacks. See docs/chain-overview.md.
#ifndef QARNEL_CHAIN_CHAIN_H
#define QARNEL_CHAIN_CHAIN_H

#include <cstddef>

#include "chain_poller.h"
#include "uiruntime.h"

// The overview's callbacks, for the application's table.
const UICallbackBinding *chainCallbackTable();
std::size_t chainCallbackCount();

// The overview's state: its poller and rows (tests read them), and the panel
// once shown (0 before).
chain_view::ChainPoller &chainPoller();
int chainPanel();

// Forgets the overview and stops its log (a fresh run).
void resetChainOverview();

int ChainShow(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChainRescan(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChainAllOff(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChainLog(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChainDock(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChainClose(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChainChartUnit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChainTick(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

#endif
