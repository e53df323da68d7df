// Control ids of the event status popup, "EventStatus.uir".
#ifndef QARNEL_EVENTSTATUS_PANEL_H
#define QARNEL_EVENTSTATUS_PANEL_H

constexpr int EVSTAT_NORMAL = 2;
constexpr int EVSTAT_VOLT_MODE = 3;
constexpr int EVSTAT_CURR_MODE = 4;
constexpr int EVSTAT_ESR_TEXT = 5;
constexpr int EVSTAT_ESE_TEXT = 6;
constexpr int EVSTAT_PROT_EVENT_TEXT = 7;
constexpr int EVSTAT_PROT_ENABLE_TEXT = 8;
constexpr int EVSTAT_PROT_COND_TEXT = 9;
constexpr int EVSTAT_SRE_TEXT = 10;
constexpr int EVSTAT_PROT_DELAY = 11;
constexpr int EVSTAT_QUIT = 12;

#endif
