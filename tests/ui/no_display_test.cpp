// Without a display InitUIRuntime returns 0 instead of letting Qt abort the
// program, and Qt's own complaints about the display stay unsaid. Runs the
// probe program under chosen environments and command lines.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// One probe run: variables added after every display variable has been removed, the exact standard
// output expected, and the probe's command-line arguments.
struct DisplayCase {
    const char *what;
    std::vector<std::pair<QString, QString>> environment;  // added to an environment without any display
    const char *expected;
    QStringList arguments = {};
};

TEST(InitUIRuntime, ReturnsZeroWithoutADisplayAndOneWithOne) {
    // Only offscreen gives 1: set in QT_QPA_PLATFORM, as the last entry of a ';' list, or given by
    // -platform, which wins over the variable; ":97" names an X display the test expects to be
    // absent.
    const DisplayCase cases[] = {
        {"nothing set", {}, "InitUIRuntime 0\n"},
        {"an X display that is not there", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":97"}}, "InitUIRuntime 0\n"},
        {"xcb without DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}}, "InitUIRuntime 0\n"},
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, "InitUIRuntime 1\n"},
        {"-platform xcb on the command line", {{"DISPLAY", ":97"}}, "InitUIRuntime 0\n", {"-platform", "xcb"}},
        {"-platform offscreen over QT_QPA_PLATFORM=xcb",
         {{"QT_QPA_PLATFORM", "xcb"}},
         "InitUIRuntime 1\n",
         {"-platform", "offscreen"}},
        {"a list of platforms that all need a display", {{"QT_QPA_PLATFORM", "wayland;xcb"}}, "InitUIRuntime 0\n"},
        {"a list ending in offscreen", {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, "InitUIRuntime 1\n"},
    };
    // The probe is looked for beside the running test binary, which /proc/self/exe points to.
    const auto probe = QString::fromStdString(
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ui_no_display_probe").string());
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All three are removed first so that each case starts without a display, whatever
        // environment the test itself runs in.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(name);
        for (const auto &[name, value] : c.environment) environment.insert(name, value);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(probe, c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        // A hung probe is killed so one case cannot stall the run; FAIL() then ends the whole
        // test.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            FAIL() << "the probe did not end";
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), c.expected);
        // Only cases expected to return 0 check that standard error has no qt.qpa message.
        if (std::string(c.expected) == "InitUIRuntime 0\n") {
            EXPECT_FALSE(process.readAllStandardError().contains("qt.qpa")) << "Qt's complaint reached the user";
        }
    }
}

}  // namespace
