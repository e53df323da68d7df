// Making the application object without letting Qt abort the program when
// no display can be opened, and without starting Qt twice to find out.
#ifndef QARNEL_UI_DISPLAY_PROBE_H
#define QARNEL_UI_DISPLAY_PROBE_H

namespace ui_runtime {

// Makes the QApplication on the platform Qt would take: "-platform name" in
// `argv` (which ends with a null pointer), else QT_QPA_PLATFORM, else Qt's
// default ("wayland;xcb" on a Wayland session other than GNOME's, "xcb"
// otherwise), with "offscreen" added as the last choice. When the platform
// asked for cannot open its display, Qt falls back to that last choice
// instead of aborting; the application is then deleted, Qt's warnings
// about the failed platform are dropped, and the result is false. A
// request that itself names a platform without a display ("offscreen",
// "minimal") is taken as it is.
bool makeApplicationOnDisplay(int &argc, char **argv);

}  // namespace ui_runtime

#endif
