// Modal popups, scripted and real, and the event loops around them.
#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <cstring>

#include "runtime_fixture.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

using Popups = RuntimeTest;

TEST_F(Popups, ScriptedAnswersAreTakenInOrderThenTheDefaults) {
    // Scripted answers are queued by kind: the first generic popup takes 2 and the first prompt
    // takes "12.5". Popups after the queue runs out get their defaults.
    ui_seam::scriptGenericAnswer(2);
    ui_seam::scriptPromptAnswer("12.5");
    char answer[128] = "stale";
    EXPECT_EQ(GenericMessagePopup("Measurements On/Off", "Turn on?", "On", "Off", nullptr, nullptr, 0, 0, 0, 4, 0), 2);
    // With no scripted generic answer left, the popup returns 1, the default.
    EXPECT_EQ(GenericMessagePopup("Again", "?", "On", "Off", nullptr, nullptr, 0, 0, 0, 4, 0), 1);
    EXPECT_EQ(PromptPopup("Triggered Voltage", "Enter Voltage", answer, 127), 0);
    EXPECT_STREQ(answer, "12.5");
    // The second prompt has no scripted answer, so it counts as cancelled and empties the buffer
    // that still held "12.5".
    EXPECT_EQ(PromptPopup("Triggered Voltage", "Enter Voltage", answer, 127), UIE_CANCELLED);
    EXPECT_STREQ(answer, "") << "a cancelled prompt leaves no stale answer";
    EXPECT_EQ(MessagePopup("Channel Entry Error", "Channel Range 1-31"), 0);
    // Every popup is recorded with its kind, title and message, in call order, including the
    // cancelled prompt.
    const std::vector<ui_seam::PopupRecord> expected = {
        {"generic", "Measurements On/Off", "Turn on?"},           {"generic", "Again", "?"},
        {"prompt", "Triggered Voltage", "Enter Voltage"},         {"prompt", "Triggered Voltage", "Enter Voltage"},
        {"message", "Channel Entry Error", "Channel Range 1-31"},
    };
    auto shown = ui_seam::popupsShown();
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].kind, expected[i].kind);
        EXPECT_EQ(shown[i].title, expected[i].title);
        EXPECT_EQ(shown[i].message, expected[i].message);
    }
}

TEST_F(Popups, PromptAnswersAreCutToTheMaximumLength) {
    ui_seam::scriptPromptAnswer("123456789");
    char answer[8];
    // The maximum length of 4 keeps "1234" of the nine scripted characters; with the terminator
    // that is five bytes, within the eight-byte buffer.
    EXPECT_EQ(PromptPopup("t", "m", answer, 4), 0);
    EXPECT_STREQ(answer, "1234");
}

// Answers a real modal dialog from inside its own event loop.
void answerWhenShown(const std::function<void(QWidget *)> &answer) {
    // Posted work runs only when events are processed, which first happens inside the dialog's own
    // modal loop, so the active modal widget is the dialog just shown. A failed ASSERT only
    // returns from this lambda.
    ui_seam::post([answer] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    });
}

void clickButtonLabelled(QWidget *dialog, const QString &label) {
    // Buttons are matched by their visible text. If none matches, a failure is recorded and
    // nothing is clicked.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == label) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << label.toStdString();
}

TEST_F(Popups, RealDialogsBlockUntilAnswered) {
    // With scripting off, each popup below opens a real dialog and blocks in its own loop until
    // the posted answer acts on it.
    ui_seam::setScriptedPopups(false);
    answerWhenShown([](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "V/I Trigger");
        clickButtonLabelled(dialog, "Unit Trigger");
    });
    // "Unit Trigger" is the second button label, so clicking it makes the popup return 2.
    EXPECT_EQ(
        GenericMessagePopup("V/I Trigger", "Which?", "Global Trigger", "Unit Trigger", nullptr, nullptr, 0, 0, 0, 4, 0),
        2);

    answerWhenShown([](QWidget *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        ASSERT_NE(input, nullptr);
        input->setTextValue("3.3");
        input->accept();
    });
    char answer[128] = "";
    EXPECT_EQ(PromptPopup("Triggered Current", "Enter Current", answer, 127), 0);
    EXPECT_STREQ(answer, "3.3");

    // The buffer is filled with "stale" first to show that a rejected prompt empties it.
    std::strcpy(answer, "stale");
    answerWhenShown([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
    EXPECT_EQ(PromptPopup("Triggered Current", "Enter Current", answer, 127), UIE_CANCELLED);
    EXPECT_STREQ(answer, "");

    answerWhenShown([](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Error");
        clickButtonLabelled(dialog, "OK");
    });
    EXPECT_EQ(MessagePopup("Error", "Loading Power On panel"), 0);
    // The four real dialogs are recorded just as scripted ones are.
    EXPECT_EQ(ui_seam::popupsShown().size(), 4u);
}

using EventLoops = RuntimeTest;

TEST_F(EventLoops, RunsTwiceInARowEachEndedByACallback) {
    int popup = LoadPanel(0, "Popup.uir", 1);
    ASSERT_GT(popup, 0);
    EXPECT_EQ(InstallPopup(popup), 0);
    // Installing the loaded panel as a popup makes its window modal.
    EXPECT_TRUE(ui_seam::panelWidget(popup)->isModal());
    // The press is posted so that it runs inside the loop RunUserInterface starts. That loop
    // returns 0, and afterwards the popup panel is no longer open.
    ui_seam::post([popup] { ui_seam::pressButton(popup, POPUP_OK); });
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_EQ(ui_seam::openPanels(), std::vector<int>{}) << "a removed popup is freed";

    int panel = showControlsPanel();
    ui_seam::post([panel] { ui_seam::pressButton(panel, QUIT); });
    // The second loop returns the value given to QuitUserInterface, which here is the id of the
    // pressed QUIT control.
    EXPECT_EQ(RunUserInterface(), QUIT);
    EXPECT_EQ(commits(POPUP_OK), 1);
    EXPECT_EQ(commits(QUIT), 1);
}

TEST_F(EventLoops, AQuitBeforeTheLoopEndsTheNextLoopAtOnce) {
    // A quit requested while no loop is running is kept, and it ends the next loop at once with
    // its value, 7.
    QuitUserInterface(7);
    EXPECT_EQ(RunUserInterface(), 7);
}

TEST_F(EventLoops, RemovePopupTakesTheTopmostOrAll) {
    int first = LoadPanel(0, "Popup.uir", 1);
    int second = LoadPanel(0, "Popup.uir", 1);
    int main = showControlsPanel();
    InstallPopup(first);
    InstallPopup(second);
    // With 0, only the topmost popup, the second installed, is removed; first and main stay open
    // in load order. With 1, every installed popup goes.
    EXPECT_EQ(RemovePopup(0), 0);
    EXPECT_EQ(ui_seam::openPanels(), (std::vector<int>{first, main}));
    InstallPopup(LoadPanel(0, "Popup.uir", 1));
    EXPECT_EQ(RemovePopup(1), 0);
    EXPECT_EQ(ui_seam::openPanels(), std::vector<int>{main});
    EXPECT_EQ(RemovePopup(1), 0) << "nothing left to remove is no error";
}

TEST_F(EventLoops, ThePanelWindowsCloseButtonDoesNotEndThePanel) {
    int panel = showControlsPanel();
    QWidget *window = ui_seam::panelWidget(panel);
    // A close request sent straight to the window is refused: the event stays unaccepted and the
    // window stays visible.
    QCloseEvent close;
    QApplication::sendEvent(window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
