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

// The file, and every control the program uses on it: a file lacking one
// is refused when loaded.
constexpr char EVSTAT_PANEL_FILE[] = "EventStatus.uir";
constexpr int EVSTAT_CONTROLS[] = {EVSTAT_NORMAL,
                                   EVSTAT_VOLT_MODE,
                                   EVSTAT_CURR_MODE,
                                   EVSTAT_ESR_TEXT,
                                   EVSTAT_ESE_TEXT,
                                   EVSTAT_PROT_EVENT_TEXT,
                                   EVSTAT_PROT_ENABLE_TEXT,
                                   EVSTAT_PROT_COND_TEXT,
                                   EVSTAT_SRE_TEXT,
                                   EVSTAT_PROT_DELAY,
                                   EVSTAT_QUIT};

#endif
