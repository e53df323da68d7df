// Text indicators that keep their place in the layout: a label marked
// "elide" in its panel file cuts a long text with "…" to the room the
// layout gives it and shows the whole text in its tool-tip, instead of
// widening the window; every text label keeps one line's height when blank.
#include <QEvent>
#include <QLabel>

#include <algorithm>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

const char *kFullText = "qarnelFullText";
const char *kFileToolTip = "qarnelLabelToolTip";

void showFitting(QLabel *label) {
    const QString full = label->property(kFullText).toString();
    const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
    const QString shown = room > 0 ? label->fontMetrics().elidedText(full, Qt::ElideRight, room) : full;
    label->setText(shown);
    label->setToolTip(shown == full ? label->property(kFileToolTip).toString() : full);
}

class ElisionWatcher : public QObject {
public:
    explicit ElisionWatcher(QLabel *label) : QObject(label), label_(label) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == label_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            showFitting(label_);
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *label_;
};

QLabel *elidingLabel(const Control &control) {
    auto *label = qobject_cast<QLabel *>(control.widget);
    return label && label->property(kFullText).isValid() ? label : nullptr;
}

}  // namespace

void prepareTextIndicator(Control &control) {
    auto *label = qobject_cast<QLabel *>(control.widget);
    if (!label || control.kind != ControlKind::TextIndicator) return;
    label->ensurePolished();
    // A blank text keeps the height of one line, so nothing below moves.
    const int oneLine = label->fontMetrics().height() + 2 * label->margin();
    label->setMinimumHeight(std::max(label->minimumHeight(), oneLine));
    if (!label->property("elide").toBool()) return;
    label->setWordWrap(false);
    // Its minimum is the file's (or nothing), never the whole text's width;
    // its preferred width is that of what it shows, which fits its room.
    label->setMinimumWidth(std::max(label->minimumWidth(), 1));
    label->setProperty(kFileToolTip, label->toolTip());
    label->setProperty(kFullText, label->text());
    label->installEventFilter(new ElisionWatcher(label));
    showFitting(label);
}

bool setElidedText(Control &control, const QString &text) {
    QLabel *label = elidingLabel(control);
    if (!label) return false;
    if (label->property(kFullText).toString() == text) return true;
    label->setProperty(kFullText, text);
    showFitting(label);
    return true;
}

QString fullTextOf(const Control &control) {
    if (QLabel *label = elidingLabel(control)) return label->property(kFullText).toString();
    return static_cast<QLabel *>(control.widget.data())->text();
}

}  // namespace ui_runtime
