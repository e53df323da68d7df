// The scripted popup answers of the test build (scripted_popups.cpp).
#ifndef QARNEL_UI_SCRIPTED_POPUPS_H
#define QARNEL_UI_SCRIPTED_POPUPS_H

namespace ui_seam {

// Forgets scripted answers and the record; whether popups are scripted stays.
void resetPopupScripts();

}  // namespace ui_seam

#endif
