// Scripted answers for the modal popups and a record of every popup shown:
// a presenter put in front of the runtime's dialogs when the test build of
// the runtime is loaded.
#include <QString>

#include <deque>
#include <string>
#include <vector>

#include "popup_presenter.h"
#include "runtime.h"
#include "scripted_popups.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace ui_seam {

namespace {

using ui_runtime::GenericPopup;

// Each popup is recorded first, whether scripted or not. When not scripted, the call goes on to
// the runtime's real dialog presenter; otherwise the answer comes from the queue for that popup
// kind, front first.
class ScriptedPresenter final : public ui_runtime::PopupPresenter {
public:
    // False until setScriptedPopups(true), so real dialogs appear by default.
    bool scripted = false;
    std::deque<int> genericAnswers;
    std::deque<std::string> promptAnswers;
    std::deque<std::string> fileAnswers;
    std::vector<PopupRecord> shown;

    int message(const char *title, const char *message) override {
        record("message", title, message);
        return scripted ? 0 : ui_runtime::dialogPresenter().message(title, message);
    }

    int generic(const GenericPopup &popup) override {
        record("generic", popup.title, popup.message);
        if (!scripted) return ui_runtime::dialogPresenter().generic(popup);
        // The response buffer is emptied before answering, so a scripted generic popup never
        // leaves earlier text in it; with no answer queued the result is 1.
        if (popup.responseBuffer && popup.maxResponseLength > 0) popup.responseBuffer[0] = '\0';
        if (genericAnswers.empty()) return 1;
        const int answer = genericAnswers.front();
        genericAnswers.pop_front();
        return answer;
    }

    int prompt(const char *title, const char *message, char *responseBuffer, int maxResponseLength) override {
        record("prompt", title, message);
        if (!scripted) return ui_runtime::dialogPresenter().prompt(title, message, responseBuffer, maxResponseLength);
        // With no queued answer, the buffer is left as it was and UIE_CANCELLED is returned.
        if (promptAnswers.empty()) return UIE_CANCELLED;
        // copyText is given one more than maxResponseLength as its limit.
        ui_runtime::copyText(QString::fromStdString(promptAnswers.front()), responseBuffer, maxResponseLength + 1);
        promptAnswers.pop_front();
        return 0;
    }

    // A file popup's record holds its suggested name as the message.
    std::string fileToWrite(const char *title, const char *suggestedName, const char *fileTypes) override {
        record("file", title, suggestedName);
        if (!scripted) return ui_runtime::dialogPresenter().fileToWrite(title, suggestedName, fileTypes);
        // With nothing queued, an empty path is returned.
        if (fileAnswers.empty()) return {};
        std::string path = fileAnswers.front();
        fileAnswers.pop_front();
        return path;
    }

private:
    void record(const char *kind, const char *title, const char *message) {
        // A null title or message is stored as an empty string, so the record never holds a null.
        shown.push_back({kind, title ? title : "", message ? message : ""});
    }
};

ScriptedPresenter &presenter() {
    // One presenter serves the whole process and is built on first use; the installation below and
    // every setter share it.
    static ScriptedPresenter scriptedPresenter;
    return scriptedPresenter;
}

// In front of the dialogs from the moment the test build is loaded.
[[maybe_unused]] const bool presenterInstalled = (ui_runtime::setPopupPresenter(&presenter()), true);

}  // namespace

void setScriptedPopups(bool scripted) { presenter().scripted = scripted; }
void scriptGenericAnswer(int button) { presenter().genericAnswers.push_back(button); }
void scriptPromptAnswer(const std::string &answer) { presenter().promptAnswers.push_back(answer); }
void scriptFileAnswer(const std::string &path) { presenter().fileAnswers.push_back(path); }
// Returns a copy, so popups shown afterwards do not change what the caller holds.
std::vector<PopupRecord> popupsShown() { return presenter().shown; }
void clearPopupsShown() { presenter().shown.clear(); }

void resetPopupScripts() {
    presenter().genericAnswers.clear();
    presenter().promptAnswers.clear();
    presenter().fileAnswers.clear();
    presenter().shown.clear();
}

}  // namespace ui_seam
