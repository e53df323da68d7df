/*
 * Turns an operator's actions into Qt key and mouse events, sent with QApplication::sendEvent to
 * the widget whose "ctrlId" property equals a control number. controlWidget finds that widget
 * among the panel widget's descendants. clickLikeOperator and typeIntoField both go through it and
 * do nothing when it returns null. Each press is sent before its release, and each event is
 * handled before sendEvent returns, so the control has reacted when a helper returns.
 */
#include "operator_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include "uiruntime_test_seam.h"

namespace app_harness {

namespace {

// Lower and upper case letters map to the same key code, and the event's text keeps the case. Any
// character not listed, such as '%', gives Key_unknown, but its text still carries the character.
int keyOf(char c) {
    if (c >= '0' && c <= '9') return Qt::Key_0 + (c - '0');
    if (c >= 'a' && c <= 'z') return Qt::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z') return Qt::Key_A + (c - 'A');
    switch (c) {
    case '.':
        return Qt::Key_Period;
    case '-':
        return Qt::Key_Minus;
    case '+':
        return Qt::Key_Plus;
    case ',':
        return Qt::Key_Comma;
    case ' ':
        return Qt::Key_Space;
    default:
        return Qt::Key_unknown;
    }
}

void sendKey(QWidget *target, int key, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

}  // namespace

QWidget *controlWidget(int panel, int control) {
    QWidget *panelWidget = ui_seam::panelWidget(panel);
    if (!panelWidget) return nullptr;
    // findChildren searches every descendant, not just direct children. The first widget in its
    // order whose ctrlId matches is returned, so if two widgets share an id, only the first is
    // ever reached.
    for (QWidget *widget : panelWidget->findChildren<QWidget *>()) {
        const QVariant id = widget->property("ctrlId");
        if (id.isValid() && id.toInt() == control) return widget;
    }
    return nullptr;
}

void clickLikeOperator(int panel, int control) {
    QWidget *widget = controlWidget(panel, control);
    if (!widget) return;
    // The middle in the widget's own coordinates: an 80 by 24 widget gives (40, 12). mapToGlobal
    // supplies the screen position that the event also needs.
    const QPointF middle(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(middle);
    QMouseEvent press(QEvent::MouseButtonPress, middle, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The release holds NoButton as the buttons still down, since the left button has just been
    // let go.
    QMouseEvent release(QEvent::MouseButtonRelease, middle, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void typeIntoField(int panel, int control, const std::string &text) {
    QWidget *widget = controlWidget(panel, control);
    if (!widget) return;
    // Selecting first makes the typed keys replace the field's text instead of adding to it. This
    // is only done when the widget holds a QLineEdit.
    if (QLineEdit *edit = widget->findChild<QLineEdit *>()) edit->selectAll();
    for (char c : text) sendKey(widget, keyOf(c), QString(QChar(c)));
    // Return, with empty text, ends the entry; the field only acts on what was typed once it
    // arrives.
    sendKey(widget, Qt::Key_Return, QString());
}

}  // namespace app_harness
