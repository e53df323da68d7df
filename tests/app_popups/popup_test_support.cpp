/*
 * Helpers the popup tests share: they read a command button's two colours from the UI runtime,
 * tell whether a panel is open, queue the two replies that a status-line refresh consumes, and
 * slice the scripted supply's log of commands from a given write on. One slice drops the
 * status-line queries and another counts them. Both go through commandsFrom, so they share how it
 * clamps the starting write.
 */
#include "popup_test_support.h"

#include <algorithm>

#include "app_harness.h"
#include "scripted_supply.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace popup_test {

namespace {
bool isStatusLineQuery(const std::string &command) {
    // A status-line refresh is recognised by its queries: the error-queue query, or any command
    // that begins with "*STB".
    return command == "SYSTEM:ERROR?" || command.rfind("*STB", 0) == 0;
}
}  // namespace

std::ostream &operator<<(std::ostream &out, const Look &look) {
    // Prints the colours in hex so that a mismatch reads clearly in the failure message, then
    // returns the stream to decimal for any later output.
    return out << std::hex << "{colour 0x" << look.colour << ", label 0x" << look.labelColour << "}" << std::dec;
}

Look lookOf(int panel, int control) {
    return {app_harness::ctrlAttributeInt(panel, control, ATTR_CMD_BUTTON_COLOR),
            app_harness::ctrlAttributeInt(panel, control, ATTR_LABEL_COLOR)};
}

bool isOpen(int panel) {
    const std::vector<int> open = ui_seam::openPanels();
    return std::find(open.begin(), open.end(), panel) != open.end();
}

void queueStatusLine(visa_seam::ScriptedInstrument &supply, const std::string &errorEntry) {
    // The order matters: the status-byte reply is consumed first, then the error entry.
    supply.queueReply("0\n");
    supply.queueReply(errorEntry + "\n");
}

std::vector<std::string> commandsFrom(const visa_seam::ScriptedInstrument &supply, std::size_t fromWrite) {
    std::vector<std::string> commands = app_harness::commandsWritten(supply);
    // Clamps fromWrite to the number of commands, so a start past the end gives an empty list
    // instead of erasing out of range.
    commands.erase(commands.begin(),
                   commands.begin() + static_cast<std::ptrdiff_t>(std::min(fromWrite, commands.size())));
    return commands;
}

std::vector<std::string> commandsBesideStatusLine(const visa_seam::ScriptedInstrument &supply, std::size_t fromWrite) {
    std::vector<std::string> commands = commandsFrom(supply, fromWrite);
    std::erase_if(commands, isStatusLineQuery);
    return commands;
}

int statusLineRefreshes(const visa_seam::ScriptedInstrument &supply, std::size_t fromWrite) {
    const std::vector<std::string> commands = commandsFrom(supply, fromWrite);
    return static_cast<int>(std::count(commands.begin(), commands.end(), "SYSTEM:ERROR?"));
}

}  // namespace popup_test
