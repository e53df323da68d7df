// Control ids of the power-on popup, "PowerON.uir".
#ifndef QARNEL_PWRON_PANEL_H
#define QARNEL_PWRON_PANEL_H

constexpr int PWRON_VOLT = 2;
constexpr int PWRON_CURR = 3;
constexpr int PWRON_OVP = 4;
constexpr int PWRON_OK = 5;
constexpr int PWRON_CANCEL = 6;

#endif
