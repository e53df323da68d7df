// Loading panel files: controls found by id, callbacks bound by name, and
// clear refusals of files that are missing, unreadable or inconsistent.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <iterator>
#include <string>

#include "runtime_fixture.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

// A panel file with `controls` (widget elements) inside a vertical layout.
QByteArray panelFile(const std::string &controls) {
    // The raw string wraps the given control items in a fixed panel: a top widget titled Generated
    // with a vertical layout around them. The caller's text is spliced in unescaped, so it must
    // already be well-formed item markup.
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Generated</class>
 <widget class="QWidget" name="Generated">
  <property name="windowTitle"><string>Generated</string></property>
  <layout class="QVBoxLayout" name="column">
)" + controls + R"(
  </layout>
 </widget>
</ui>
)";
    return QByteArray::fromStdString(text);
}

// Builds one layout item holding a widget of the given class and object name, with the
// already-built property markup placed inside the widget element.
std::string control(const std::string &widgetClass, const std::string &name, const std::string &properties) {
    return "<item><widget class=\"" + widgetClass + "\" name=\"" + name + "\">" + properties + "</widget></item>\n";
}

std::string idProperty(const std::string &id) {
    // The stdset="0" mark makes ctrlId a dynamic property rather than a standard Qt one. The id is
    // pasted in as text inside a number element, so a non-numeric id has to be written with
    // stringProperty instead.
    return "<property name=\"ctrlId\" stdset=\"0\"><number>" + id + "</number></property>";
}

std::string stringProperty(const std::string &name, const std::string &value) {
    return "<property name=\"" + name + "\" stdset=\"0\"><string>" + value + "</string></property>";
}

// Each test gets its own temporary directory, removed along with the fixture, so files written
// here never outlive the test.
class PanelLoading : public RuntimeTest {
protected:
    QTemporaryDir directory;

    // Writes the content to a file in the temporary directory and returns its full path. A failed
    // open is recorded as a test failure, but the path is still returned.
    QString write(const QString &name, const QByteArray &content) {
        QString path = directory.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
};

TEST_F(PanelLoading, FindsTheFileBesideTheProgramWithItsTitleAndControls) {
    // The working directory must differ from the program's directory, or this test could not tell
    // the search beside the program from the fallback to the current directory.
    ASSERT_NE(QDir::currentPath(), QCoreApplication::applicationDirPath());
    int panel = LoadPanel(0, "Controls.uir", 1);
    ASSERT_GT(panel, 0);
    EXPECT_EQ(ui_seam::panelWidget(panel)->windowTitle(), "Every kind of control");
    EXPECT_EQ(ui_seam::openPanels(), std::vector<int>{panel});
    double value = -1;
    EXPECT_EQ(GetCtrlVal(panel, VOLT_SET, &value), 0);
    EXPECT_EQ(value, 0.0);
    // No control in the file has id 99, so the lookup fails with the control error while the panel
    // itself stays valid.
    EXPECT_EQ(GetCtrlVal(panel, 99, &value), UIE_INVALID_CONTROL);

    int second = LoadPanel(0, "Controls.uir", 1);
    // Each load hands out a larger handle, so loading the same file twice gives two separate
    // panels rather than reusing the first.
    EXPECT_GT(second, panel) << "each load is a panel of its own";
    EXPECT_EQ(DiscardPanel(panel), 0);
    // Once discarded, the handle is dead: both value access and a second discard report an invalid
    // panel.
    EXPECT_EQ(GetCtrlVal(panel, VOLT_SET, &value), UIE_INVALID_PANEL);
    EXPECT_EQ(DiscardPanel(panel), UIE_INVALID_PANEL);
}

TEST_F(PanelLoading, FallsBackToTheCurrentDirectory) {
    write("Elsewhere.uir", panelFile(control("QDoubleSpinBox", "level", idProperty("4"))));
    QString previous = QDir::currentPath();
    // The file exists only in the temporary directory, so the load can succeed only through the
    // current-directory fallback. The previous directory is restored right after the load, before
    // any check.
    ASSERT_TRUE(QDir::setCurrent(directory.path()));
    int panel = LoadPanel(0, "Elsewhere.uir", 1);
    QDir::setCurrent(previous);
    EXPECT_GT(panel, 0);
}

TEST_F(PanelLoading, BindsCallbacksByNameWithThePlainArguments) {
    int panel = showControlsPanel();
    ui_seam::pressButton(panel, RESET);
    // The single press yields exactly one commit call on this panel and control. The last field
    // being true records null callback data and zero event data.
    EXPECT_EQ(calls(EVENT_COMMIT), (std::vector<CallbackCall>{{panel, RESET, EVENT_COMMIT, true}}));
}

struct BadFile {
    const char *name;
    std::string content;
    const char *explanation;  // part of the one-line message on standard error
};

TEST_F(PanelLoading, RefusesBadFilesWithAClearMessage) {
    const BadFile badFiles[] = {
        {"unparsable", "<ui version=\"4.0\"><widget class=\"QWidget\"", "not a readable panel file"},
        {"unknown callback",
         panelFile(control("QPushButton", "go", idProperty("5") + stringProperty("callback", "NoSuchCallback")))
             .toStdString(),
         "widget \"go\": callback \"NoSuchCallback\" is not registered"},
        {"duplicate id",
         panelFile(control("QSpinBox", "first", idProperty("7")) + control("QSpinBox", "second", idProperty("7")))
             .toStdString(),
         "same ctrlId 7"},
        {"unknown kind",
         panelFile(control("QLabel", "dial", idProperty("2") + stringProperty("ctrlKind", "dial"))).toStdString(),
         "unknown ctrlKind \"dial\""},
        {"led not a label",
         panelFile(control("QLineEdit", "lamp", idProperty("2") + stringProperty("ctrlKind", "led"))).toStdString(),
         "ctrlKind \"led\" needs a QLabel"},
        {"unsupported class", panelFile(control("QSlider", "knob", idProperty("2"))).toStdString(),
         "a QSlider is not a kind of control"},
        {"id not a number", panelFile(control("QSpinBox", "odd", stringProperty("ctrlId", "five"))).toStdString(),
         "ctrlId \"five\" is not a whole number"},
        {"values do not match items",
         panelFile(control("QComboBox", "choice",
                           idProperty("2") + stringProperty("values", "0,1") +
                               "<item><property name=\"text\"><string>a</string></property></item>"))
             .toStdString(),
         "\"values\" gives 2 values for 1 items"},
        {"missing required control", panelFile(control("QSpinBox", "level", idProperty("2"))).toStdString(),
         "no control with ctrlId 3, 5, which the program needs"},
    };
    // Ids 2, 3 and 5 are made required for the file named missing_required_control.uir. Only the
    // last bad case gets that name once spaces become underscores, and its one control has id 2,
    // so 3 and 5 are reported missing.
    const int required[] = {2, 3, 5};
    RequirePanelControls("missing_required_control.uir", required, std::size(required));
    for (const BadFile &bad : badFiles) {
        SCOPED_TRACE(bad.name);
        // Spaces in the case name become underscores, so "duplicate id" is written as
        // duplicate_id.uir in the temporary directory.
        QString path =
            write(QString::fromLatin1(bad.name).replace(' ', '_') + ".uir", QByteArray::fromStdString(bad.content));
        // Standard error is captured around each load so the message can be checked for the
        // LoadPanel prefix, the full path and the case's own explanation.
        testing::internal::CaptureStderr();
        int result = LoadPanel(0, path.toUtf8().constData(), 1);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, UIE_PANEL_FILE);
        EXPECT_NE(message.find("LoadPanel: "), std::string::npos) << message;
        EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
        EXPECT_NE(message.find(bad.explanation), std::string::npos) << message;
    }
    // None of the refused files leaves a panel open behind it.
    EXPECT_TRUE(ui_seam::openPanels().empty());
}

TEST_F(PanelLoading, RefusesAMissingFileAndOtherResources) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadPanel(0, "Missing.uir", 1), UIE_PANEL_FILE);
    // Controls.uir exists, but asking for resource 2 is refused, and the message names 1 as the
    // resource the file holds.
    EXPECT_EQ(LoadPanel(0, "Controls.uir", 2), UIE_PANEL_FILE);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("Missing.uir: no such panel file"), std::string::npos) << message;
    EXPECT_NE(message.find("resource 1, not 2"), std::string::npos) << message;
}

TEST_F(PanelLoading, LaterRegistrationOfANameReplacesTheEarlier) {
    // The counter is static so the capture-less lambda, which converts to a plain callback
    // pointer, can reach it. It is zeroed because statics keep their value across tests.
    static int replacementCalls = 0;
    replacementCalls = 0;
    const UICallbackBinding replacement[] = {
        {"Record", [](int, int, int, void *, int, int) { return ++replacementCalls, 0; }}};
    RegisterCallbacks(replacement, 1);
    int panel = showControlsPanel();
    ui_seam::pressButton(panel, RESET);
    // The fixture's own callbacks are bound again right after the press. The single call counted
    // shows the later registration of "Record" replaced the earlier one.
    registerTestCallbacks();
    EXPECT_EQ(replacementCalls, 1);
}

}  // namespace
