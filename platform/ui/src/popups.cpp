// The modal message, choice, prompt and file popups, put to the operator as
// Qt dialogs; each blocks until answered. They go through the popup presenter
// (popup_presenter.h), which a test build of the runtime replaces.
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <vector>

#include "popup_presenter.h"
#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

QString text(const char *utf8) { return QString::fromUtf8(utf8 ? utf8 : ""); }

// Room for the whole title in the window's title bar: its text in a bold
// face a little larger than the dialog's own, plus the bar's icon and buttons.
int titleRoom(const QWidget &dialog, const QString &title) {
    QFont font = dialog.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    return QFontMetrics(font).horizontalAdvance(title) + 160;
}

void fitTitle(QDialog &dialog, const QString &title) { dialog.setMinimumWidth(titleRoom(dialog, title)); }

// A message box sizes itself from its text; a spacer across its grid keeps
// it as wide as its title needs.
void fitTitle(QMessageBox &box, const QString &title) {
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        grid->addItem(new QSpacerItem(titleRoom(box, title), 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

int showMessage(const char *title, const char *message) {
    if (unusable("MessagePopup")) {
        std::fprintf(stderr, "%s: %s\n", title ? title : "", message ? message : "");  // not lost
        return 0;
    }
    QMessageBox box(QMessageBox::NoIcon, text(title), text(message), QMessageBox::Ok);
    fitTitle(box, text(title));
    box.exec();
    return 0;
}

// A dialog of up to three buttons, answered by the button's number (1 to
// 3); with a response buffer it also has a line of text to fill in.
int showChoice(const QString &title, const QString &message, const std::vector<QString> &buttons, QLineEdit **response,
               int enterButton, int escapeButton) {
    QDialog dialog;
    dialog.setWindowTitle(title);
    fitTitle(dialog, title);
    dialog.setWindowModality(Qt::ApplicationModal);
    guardPanelWindow(&dialog);  // only a button (or Escape, when it names one) answers
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(message);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (response) {
        *response = new QLineEdit;
        layout->addWidget(*response);
    }
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto *button = new QPushButton(buttons[i]);
        const int number = static_cast<int>(i) + 1;
        button->setDefault(number == enterButton);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, number] { dialog.done(number); });
        row->addWidget(button);
    }
    layout->addLayout(row);
    if (escapeButton >= 1 && escapeButton <= static_cast<int>(buttons.size())) {
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), &dialog);
        QObject::connect(escape, &QShortcut::activated, &dialog,
                         [&dialog, escapeButton] { dialog.done(escapeButton); });
    }
    return dialog.exec();
}

class DialogPresenter final : public PopupPresenter {
public:
    int message(const char *title, const char *message) override { return showMessage(title, message); }

    int generic(const GenericPopup &popup) override {
        if (int error = unusable("GenericMessagePopup")) return error;
        std::vector<QString> buttons;
        for (const char *label : popup.buttons) {
            if (label && *label) buttons.push_back(text(label));
        }
        if (buttons.empty()) buttons.push_back(QStringLiteral("OK"));
        const bool wantsResponse = popup.responseBuffer && popup.maxResponseLength > 0;
        QLineEdit *response = nullptr;
        int answer = showChoice(text(popup.title), text(popup.message), buttons, wantsResponse ? &response : nullptr,
                                popup.enterButton, popup.escapeButton);
        if (wantsResponse) copyText(response->text(), popup.responseBuffer, popup.maxResponseLength + 1);
        return answer;
    }

    int prompt(const char *title, const char *message, char *responseBuffer, int maxResponseLength) override {
        if (int error = unusable("PromptPopup")) return error;
        QInputDialog dialog;
        dialog.setWindowTitle(text(title));
        dialog.setLabelText(text(message));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setWindowModality(Qt::ApplicationModal);
        fitTitle(dialog, text(title));
        if (auto *line = dialog.findChild<QLineEdit *>()) line->setMaxLength(maxResponseLength);
        if (dialog.exec() != QDialog::Accepted) return UIE_CANCELLED;
        copyText(dialog.textValue(), responseBuffer, maxResponseLength + 1);
        return 0;
    }

    std::string fileToWrite(const char *title, const char *suggestedName, const char *fileTypes) override {
        if (unusable("FileSavePopup")) return {};
        return QFileDialog::getSaveFileName(nullptr, text(title), text(suggestedName), text(fileTypes)).toStdString();
    }
};

PopupPresenter *installedPresenter = nullptr;

int presentMessage(const char *title, const char *message) { return popupPresenter().message(title, message); }

}  // namespace

PopupPresenter &dialogPresenter() {
    static DialogPresenter dialogs;
    return dialogs;
}

PopupPresenter &popupPresenter() { return installedPresenter ? *installedPresenter : dialogPresenter(); }

void setPopupPresenter(PopupPresenter *presenter) { installedPresenter = presenter; }

void installMessagePopupHandler() { SetMessagePopupHandler(presentMessage); }

}  // namespace ui_runtime

using namespace ui_runtime;

int GenericMessagePopup(const char *title, const char *message, const char *button1, const char *button2,
                        const char *button3, char *responseBuffer, int maxResponseLength, int, int, int enterButton,
                        int escapeButton) {
    return popupPresenter().generic(
        {title, message, {button1, button2, button3}, responseBuffer, maxResponseLength, enterButton, escapeButton});
}

// A cancelled prompt leaves an empty answer in the buffer, never a stale one.
int PromptPopup(const char *title, const char *message, char *responseBuffer, int maxResponseLength) {
    if (!responseBuffer || maxResponseLength < 0) {
        reportError("PromptPopup", QStringLiteral("no buffer for the answer"));
        return UIE_INVALID_VALUE;
    }
    responseBuffer[0] = '\0';
    return popupPresenter().prompt(title, message, responseBuffer, maxResponseLength);
}

// A cancelled file dialog, like a cancelled prompt, leaves an empty path.
int FileSavePopup(const char *title, const char *suggestedName, const char *fileTypes, char *pathBuffer, int capacity) {
    if (!pathBuffer || capacity < 1) {
        reportError("FileSavePopup", QStringLiteral("no buffer for the path"));
        return UIE_INVALID_VALUE;
    }
    pathBuffer[0] = '\0';
    const std::string path = popupPresenter().fileToWrite(title, suggestedName, fileTypes);
    if (path.empty()) return UIE_CANCELLED;
    if (path.size() >= static_cast<std::size_t>(capacity)) {
        reportError("FileSavePopup", QStringLiteral("the path \"%1\" is longer than %2 bytes")
                                         .arg(QString::fromStdString(path))
                                         .arg(capacity - 1));
        return UIE_INVALID_VALUE;
    }
    std::memcpy(pathBuffer, path.c_str(), path.size() + 1);
    return 1;
}
