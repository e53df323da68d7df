// What an operator's hand does, as real input events through the
// application (so that whatever filters input sees them): a mouse click on
// a control, typing into a field and pressing Enter.
#ifndef QARNEL_TEST_OPERATOR_INPUT_H
#define QARNEL_TEST_OPERATOR_INPUT_H

#include <string>

class QWidget;

namespace app_harness {

// The widget of a control, found by its ctrlId.
QWidget *controlWidget(int panel, int control);
// Presses and releases the left mouse button in the middle of the control.
void clickLikeOperator(int panel, int control);
// Selects the field's text, types `text` key by key, then presses Enter.
void typeIntoField(int panel, int control, const std::string &text);

}  // namespace app_harness

#endif
