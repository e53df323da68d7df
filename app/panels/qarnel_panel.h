// Control ids of the main panel, "QARNEL.uir".
#ifndef QARNEL_QARNEL_PANEL_H
#define QARNEL_QARNEL_PANEL_H

// Setpoints and switches.
constexpr int MAIN_VOLT_SET = 1;
constexpr int MAIN_CURR_SET = 2;
constexpr int MAIN_OVP_SET = 3;
constexpr int MAIN_OUTPUT = 4;
constexpr int MAIN_ISO_RELAY = 18;
constexpr int MAIN_SENSE_RELAY = 19;

// The thirteen command buttons that start in the idle look.
constexpr int MAIN_POWERON_BUTTON = 5;     // PowerOn
constexpr int MAIN_SOFTLIMIT_BUTTON = 6;   // PrgmLimits
constexpr int MAIN_TRIG_VOLT_BUTTON = 7;   // TrigVoltSetup
constexpr int MAIN_TRIG_CURR_BUTTON = 8;   // TrigCurrSetup
constexpr int MAIN_VOLT_RAMP_BUTTON = 10;  // RampVoltSetup
constexpr int MAIN_CURR_RAMP_BUTTON = 11;  // RampCurrSetup
constexpr int MAIN_EVENT_BUTTON = 12;      // EventEnable
constexpr int MAIN_PULSE_BUTTON = 13;      // Pulse
constexpr int MAIN_ABORT_TRIG = 14;        // AbortTrigger
constexpr int MAIN_RAMP_TRIG = 15;         // RampTrig
constexpr int MAIN_VI_TRIG = 16;           // TrigVoltCurr
constexpr int MAIN_RESET_BUTTON = 17;      // InstrReset
constexpr int MAIN_QUIT_BUTTON = 23;       // Quit

// Measurements on/off (polling).
constexpr int MAIN_MEAS_BUTTON = 9;

// Unit address, readings and indicators.
constexpr int MAIN_CHANNEL = 20;
constexpr int MAIN_VOLT_MEAS = 21;
constexpr int MAIN_CURR_MEAS = 22;
constexpr int MAIN_CV_LED = 24;
constexpr int MAIN_CC_LED = 25;
constexpr int MAIN_SOFT_VOLT = 26;
constexpr int MAIN_SOFT_CURR = 27;
constexpr int MAIN_ID_TEXT = 28;
constexpr int MAIN_REV_TEXT = 29;
constexpr int MAIN_STB_TEXT = 30;
constexpr int MAIN_ERROR_TEXT = 31;
constexpr int MAIN_AVERAGE = 32;
// The measurement timer ticks every 0.1 s (set in the panel file): each tick
// takes one of five readings, so the panel is fully refreshed twice a second,
// while a tick holds the user-interface thread for one short exchange only.
constexpr int MAIN_TIMER = 33;

// The link to the instrument: its state ("Connected", "Not answering",
// "Connection lost: reconnecting", or "Waiting for the instrument" while a
// call takes long), the Reconnect button, the trips of the addressed unit,
// and the timer that reconnects a lost link in the background.
constexpr int MAIN_LINK_TEXT = 41;
constexpr int MAIN_RECONNECT_BUTTON = 42;  // Reconnect
constexpr int MAIN_TRIP_TEXT = 43;
constexpr int MAIN_LINK_TIMER = 44;  // LinkTimer

// Hidden at start-up and not used afterwards.
constexpr int MAIN_SPARE_34 = 34;
constexpr int MAIN_SPARE_37 = 37;
constexpr int MAIN_SPARE_39 = 39;
constexpr int MAIN_SPARE_40 = 40;

// The file, and every control the program uses on it: a file lacking one
// is refused when loaded.
constexpr char MAIN_PANEL_FILE[] = "QARNEL.uir";
constexpr int MAIN_CONTROLS[] = {MAIN_VOLT_SET,         MAIN_CURR_SET,         MAIN_OVP_SET,
                                 MAIN_OUTPUT,           MAIN_ISO_RELAY,        MAIN_SENSE_RELAY,
                                 MAIN_POWERON_BUTTON,   MAIN_SOFTLIMIT_BUTTON, MAIN_TRIG_VOLT_BUTTON,
                                 MAIN_TRIG_CURR_BUTTON, MAIN_VOLT_RAMP_BUTTON, MAIN_CURR_RAMP_BUTTON,
                                 MAIN_EVENT_BUTTON,     MAIN_PULSE_BUTTON,     MAIN_ABORT_TRIG,
                                 MAIN_RAMP_TRIG,        MAIN_VI_TRIG,          MAIN_RESET_BUTTON,
                                 MAIN_QUIT_BUTTON,      MAIN_MEAS_BUTTON,      MAIN_CHANNEL,
                                 MAIN_VOLT_MEAS,        MAIN_CURR_MEAS,        MAIN_CV_LED,
                                 MAIN_CC_LED,           MAIN_SOFT_VOLT,        MAIN_SOFT_CURR,
                                 MAIN_ID_TEXT,          MAIN_REV_TEXT,         MAIN_STB_TEXT,
                                 MAIN_ERROR_TEXT,       MAIN_AVERAGE,          MAIN_TIMER,
                                 MAIN_SPARE_34,         MAIN_SPARE_37,         MAIN_SPARE_39,
                                 MAIN_SPARE_40,         MAIN_LINK_TEXT,        MAIN_RECONNECT_BUTTON,
                                 MAIN_TRIP_TEXT,        MAIN_LINK_TIMER};

#endif
