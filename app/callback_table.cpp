/*
 * Gathers every UI callback binding into one table for the runtime: the main panel's own bindings
 * first, followed by the popup, chart and chain tables in that order.
 */
#include <vector>

#include "chain.h"
#include "chart.h"
#include "popups.h"
#include "qarnel.h"
#include "reconnect.h"

namespace {

const UICallbackBinding mainBindings[] = {
    {"userIF", userIF},
    {"userOk", userOk},
    {"Quit", Quit},
    {"Timer", Timer},
    {"polling", polling},
    {"average", average},
    {"ProgramVolt", ProgramVolt},
    {"ProgramCurr", ProgramCurr},
    {"ProgramOVP", ProgramOVP},
    {"Output", Output},
    {"IsolationRelay", IsolationRelay},
    {"SenseRelay", SenseRelay},
    {"InstrReset", InstrReset},
    {"Channel", Channel},
    {"Reconnect", Reconnect},
    {"LinkTimer", LinkTimer},
};

const std::vector<UICallbackBinding> &allBindings() {
    // The table is built once, on the first call, as a function-local static. Later calls get the
    // same vector, so the pointer from data() stays valid between calls.
    static const std::vector<UICallbackBinding> bindings = [] {
        std::vector<UICallbackBinding> table(std::begin(mainBindings), std::end(mainBindings));
        table.insert(table.end(), popupCallbackTable(), popupCallbackTable() + popupCallbackCount());
        table.insert(table.end(), chartCallbackTable(), chartCallbackTable() + chartCallbackCount());
        table.insert(table.end(), chainCallbackTable(), chainCallbackTable() + chainCallbackCount());
        return table;
    }();
    return bindings;
}

}  // namespace

const UICallbackBinding *qarnelCallbackTable() { return allBindings().data(); }
// The count matches the table above because both come from the same vector.
std::size_t qarnelCallbackCount() { return allBindings().size(); }
