/*
 * Helpers over the VISA test seam: installScriptedSupply drops every earlier script, installs a
 * fresh one under the resource and queues the identity reply that start-up checks. commandsWritten
 * and callsSoFar then read the script's write and call logs.
 */
#include "scripted_supply.h"

namespace app_harness {

std::shared_ptr<visa_seam::ScriptedInstrument> installScriptedSupply(const std::string &resource) {
    visa_seam::removeAllScripted();
    auto supply = visa_seam::installScripted(resource);
    // A serial read ends at a carriage return, the others at a line feed or END.
    std::string identity = kIdentityReply;
    // rfind at position 0 is a prefix test, and only the reply's final line feed is swapped.
    if (resource.rfind("ASRL", 0) == 0) identity.back() = '\r';
    supply->queueReply(identity);
    return supply;
}

std::vector<std::string> commandsWritten(const visa_seam::ScriptedInstrument &supply) {
    std::vector<std::string> commands;
    for (std::string text : supply.writes()) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        commands.push_back(text);
    }
    return commands;
}

int callsSoFar(const visa_seam::ScriptedInstrument &supply, visa_seam::Op op) {
    int count = 0;
    for (const visa_seam::Call &call : supply.calls())
        if (call.op == op) ++count;
    return count;
}

}  // namespace app_harness
