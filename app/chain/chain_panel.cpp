// The chain overview panel: its table of units, the steps of the poller on
// the panel's timer (so nothing is sent while the panel is not shown),
// addressing a unit by a click, all outputs off, the chain log, docking.
#include <QRect>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain.h"
#include "chain_panel.h"
#include "chain_queries.h"
#include "chain_table.h"
#include "chart.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "panel_dock.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "readings_csv.h"
#include "readings_csv_file.h"
#include "uiruntime_qt.h"
#include "unit_display.h"

using chain_view::ChainPoller;
using chain_view::QueueEntry;
using chain_view::Step;
using chain_view::UnitRow;

namespace {

constexpr int kPathCapacity = 4096;

struct ChainPanelState {
    ChainPoller poller;
    int panel = 0;  // "Chain.uir", 0 until first shown
    ChainTable *table = nullptr;
    bool docked = false;
    readings::ReadingsCsvFile log;
    std::uint64_t logRows = 0;
    std::string logError;
};

// Never destroyed at exit: the table goes with Qt's widgets, not after them.
ChainPanelState *current = new ChainPanelState;

ChainPanelState &state() { return *current; }

void setStatus(const std::string &text) { SetCtrlVal(state().panel, CHAIN_STATUS, text.c_str()); }

bool panelLoaded() { return state().panel > 0 && state().table; }

// ---- the table ----

// The panel as tall as every row needs, up to what the screen holds: in its
// own window, or docked, by the main window's height.
void fitHeightToRows() {
    ChainPanelState &s = state();
    QWidget *window = s.docked ? GetPanelQWidget(mainPanel) : GetPanelQWidget(s.panel);
    if (!window || !window->isVisible()) return;
    const int wanted = window->height() + s.table->heightForAllRows() - s.table->height();
    const QRect screen = window->screen()->availableGeometry();
    const int frame = window->frameGeometry().height() - window->height();
    const int height = std::min(wanted, screen.height() - frame);
    if (height == window->height()) return;
    window->resize(window->width(), height);
    // A window that would now reach below the screen moves up.
    const int top = std::min(window->frameGeometry().top(), screen.bottom() + 1 - height - frame);
    if (top != window->frameGeometry().top()) window->move(window->x(), std::max(screen.top(), top));
}

// Only the cells whose text changed are touched, so a round costs little.
void showRows() {
    if (!panelLoaded()) return;
    std::vector<UnitRow> &rows = state().poller.rows();
    ChainTable *table = state().table;
    // Only the cells whose text changed are repainted (no update of the
    // whole table): a step follows the last as soon as this thread is free,
    // so what this thread spends here the line spends idle. The widths are
    // taken once, from the new texts.
    const bool newRows = table->rowCount() != static_cast<int>(rows.size());
    if (newRows) table->setRowCount(static_cast<int>(rows.size()));
    const int addressed = addressedUnit();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        UnitRow &row = rows[i];
        row.addressed = row.reading.unit == addressed;
        const chain_view::RowTexts cells = chain_view::rowTexts(row);
        for (int column = 0; column < chain_view::kColumnCount; ++column) {
            const std::string &text = cells[static_cast<std::size_t>(column)];
            const bool alarm =
                (column == chain_view::kColumnTrips && !text.empty() && text != "----") ||
                (column == chain_view::kColumnLink && row.reading.link != korvatep::units::LinkState::Ok);
            table->showCell(static_cast<int>(i), column, QString::fromStdString(text), row.addressed, alarm);
        }
    }
    table->fitColumns(chain_view::widestValueTexts(rows));
    if (newRows) fitHeightToRows();
}

// Makes the unit the addressed one, as typing its address into the main
// panel's unit field does (with that field's checks and read-back).
void addressUnitOfRow(int rowIndex) {
    const std::vector<UnitRow> &rows = state().poller.rows();
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()) || mainPanel <= 0) return;
    const std::string address = std::to_string(rows[static_cast<std::size_t>(rowIndex)].reading.unit);
    ResetTextBox(mainPanel, MAIN_CHANNEL, address.c_str());
    Channel(mainPanel, MAIN_CHANNEL, EVENT_COMMIT, nullptr, 0, 0);
    showRows();
}

void makeTable(int panel) {
    QWidget *canvas = GetCanvasQWidget(panel, CHAIN_TABLE);
    auto *layout = new QVBoxLayout(canvas);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *table = new ChainTable(canvas);
    QObject::connect(table, &QTableWidget::cellClicked, table, [](int row, int) { addressUnitOfRow(row); });
    layout->addWidget(table);
    state().table = table;
}

bool ensurePanel() {
    ChainPanelState &s = state();
    if (panelLoaded()) return true;
    const int panel = LoadPanel(0, CHAIN_PANEL_FILE, 1);
    if (panel < 0) return false;
    s.panel = panel;
    makeTable(panel);
    return true;
}

// ---- the status line and the overview's own status ----

std::string joinedMessages(const std::vector<QueueEntry> &entries) {
    std::string text;
    for (const QueueEntry &entry : entries) text += (text.empty() ? "" : "; ") + entry.text;
    return text;
}

// What the overview read from the queue that the operator had queued (or a
// unit left beside the scan's own "Hardware missing") goes to the status line.
void showOperatorErrors() {
    const std::vector<QueueEntry> entries = state().poller.takeOperatorErrors();
    if (entries.empty() || mainPanel <= 0) return;
    errorCode = entries.front().code;
    ResetTextBox(mainPanel, MAIN_ERROR_TEXT, joinedMessages(entries).c_str());
}

std::string unitsFoundText() {
    const std::size_t count = state().poller.rows().size();
    return count == 1 ? "1 unit" : std::to_string(count) + " units";
}

void showProgress(Step step) {
    const ChainPoller &poller = state().poller;
    if (interfaceSel == 0) {
        setStatus("No instrument: the simulated supply is one unit");
    } else if (linkState == LinkState::Lost) {
        setStatus("Connection lost: reconnecting");
    } else if (linkState == LinkState::NotAnswering) {
        setStatus("Not answering");
    } else if (linkState == LinkState::Locked) {
        setStatus(kLinkLockedText);
    } else if (poller.scanning()) {
        setStatus("Scanning address " + std::to_string(poller.nextAddress()) + " of " +
                  std::to_string(chain_view::kLastAddress) + "…");
    } else if (const auto rescanAt = poller.rescanDueAt()) {
        // Scans keep their spacing: the press is taken, and says when it acts.
        const auto wait = std::chrono::ceil<std::chrono::seconds>(*rescanAt - ChainPoller::Clock::now());
        setStatus(unitsFoundText() + "; rescan in " + std::to_string(std::max<long long>(wait.count(), 1)) + " s");
    } else if (step == Step::ScanFinished) {
        setStatus(unitsFoundText());
    } else if (step == Step::RoundFinished && poller.roundInterval()) {
        // How fresh the rows really are: on a slow link a round takes longer than its second.
        char every[48];
        std::snprintf(every, sizeof every, ", each refreshed every %.1f s",
                      std::chrono::duration<double>(*poller.roundInterval()).count());
        setStatus(unitsFoundText() + every);
    }
}

// ---- the chain log ----

void showLogState() {
    const ChainPanelState &s = state();
    if (!panelLoaded()) return;
    SetCtrlVal(s.panel, CHAIN_LOG, s.log.isOpen() ? 1 : 0);
    std::string text;
    if (s.log.isOpen()) {
        text = "Logging to " + s.log.path() + ": " + std::to_string(s.logRows) + " rows";
    } else if (!s.logError.empty()) {
        text = "Logging stopped after " + std::to_string(s.logRows) + " rows: " + s.logError;
    } else if (!s.log.path().empty()) {
        text = "Not logging (" + std::to_string(s.logRows) + " rows written to " + s.log.path() + ")";
    } else {
        text = "Not logging";
    }
    SetCtrlVal(s.panel, CHAIN_LOG_STATUS, text.c_str());
}

// One write per round: every unit's row, stamped alike.
void logRound() {
    ChainPanelState &s = state();
    if (!s.log.isOpen()) return;
    const auto now = std::chrono::system_clock::now();
    std::string rows;
    for (const UnitRow &row : s.poller.rows()) rows += readings::formatReadingRow(chain_view::readingOf(row, now));
    if (rows.empty()) return;
    if (s.log.append(rows)) {
        s.logRows += s.poller.rows().size();
    } else {
        s.logError = s.log.path() + ": " + s.log.error();
    }
    showLogState();
}

// The chart shows a unit other than the addressed one from the rounds.
void feedChart() {
    const int unit = chartFollowedUnit();
    if (unit == 0 || unit == addressedUnit()) return;
    const auto now = std::chrono::system_clock::now();
    korvatep::units::UnitReading reading;
    if (const UnitRow *row = state().poller.row(unit)) {
        reading = chain_view::readingOf(*row, now);
    } else {
        reading.unit = unit;
        reading.time = now;
        reading.link = korvatep::units::LinkState::Missing;
    }
    chartRecordReading(reading);
}

void stopLog() {
    ChainPanelState &s = state();
    if (s.log.isOpen() && !s.log.close()) s.logError = s.log.path() + ": " + s.log.error();
    showLogState();
}

// ---- the pace ----

// The time a step's call may take: a moment at most, and never into the
// measurement rotation's next reading, which keeps its rate and its turns.
ChainPoller::Clock::time_point stepUntil(ChainPoller::Clock::time_point now) {
    const ChainPoller::Clock::time_point until = now + ChainPoller::kCallBudget;
    const std::optional<RotationTurn> rotation = nextRotationTurn();
    return rotation ? std::min(until, rotation->earliest) : until;
}

// The next tick when the poller has work: back to back while the link is
// the limit, and after the rotation's reading when a step found no room
// before it (the rotation's tick comes first and holds this thread while
// it reads). An interval set anew starts over, so one the timer already
// has is left alone: back to back, the tick that fell due during this
// step's call then comes as soon as this one returns, not a millisecond
// later with the line idle.
void scheduleNextTick(Step step, ChainPoller::Clock::time_point now) {
    using namespace std::chrono_literals;
    ChainPoller::Clock::time_point next = state().poller.nextStepAt(now);
    if (step == Step::NoRoom) {
        if (const std::optional<RotationTurn> rotation = nextRotationTurn()) next = std::max(next, rotation->latest);
    }
    const double seconds = std::chrono::duration<double>(std::max<ChainPoller::Clock::duration>(next - now, 1ms)).count();
    double interval = 0.0;
    if (GetCtrlAttribute(state().panel, CHAIN_TIMER, ATTR_INTERVAL, &interval) < 0 || interval != seconds)
        SetCtrlAttribute(state().panel, CHAIN_TIMER, ATTR_INTERVAL, seconds);
}

}  // namespace

chain_view::ChainPoller &chainPoller() { return state().poller; }
int chainPanel() { return state().panel; }

void resetChainOverview() {
    state().log.close();
    delete current;
    current = new ChainPanelState;
}

int ChainShow(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (!ensurePanel()) {
        MessagePopup("Error", "Loading Chain Panel");
        return -1;
    }
    ChainPanelState &s = state();
    showDockablePanel(s.panel, MAIN_CHAIN_DOCK, s.docked);
    // Opening finds the units afresh; the timer's steps do the work.
    s.poller.rescan();
    showProgress(Step::Nothing);
    showRows();
    showLogState();
    return 0;
}

int ChainRescan(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    state().poller.rescan();
    showProgress(Step::Nothing);
    return 0;
}

int ChainTick(int, int, int event, void *, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    ChainPanelState &s = state();
    const ChainPoller::Clock::time_point now = ChainPoller::Clock::now();
    const Step step = s.poller.step(now, stepUntil(now));
    scheduleNextTick(step, ChainPoller::Clock::now());
    if (nextRotationTurn()) s.poller.takeRotationReading(panelReading());
    if (step == Step::ScanFinished) showOperatorErrors();
    if (step == Step::RoundFinished) {
        logRound();
        feedChart();
    }
    showProgress(step);
    if (step != Step::Nothing && step != Step::Probed && step != Step::NoRoom) showRows();
    return 0;
}

// Every present unit's output off, each confirmed by reading it back; a unit
// still on (or that could not be asked) is named.
int ChainAllOff(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (interfaceSel == 0) return 0;
    SuspendTimerCallbacks();
    ChainPanelState &s = state();
    s.poller.finishScan();
    std::string stillOn;
    const ViSession session = instrSession;
    for (UnitRow &row : s.poller.rows()) {
        if (row.reading.link == korvatep::units::LinkState::Missing) continue;
        auto off = std::make_shared<bool>(false);
        const int address = row.reading.unit;
        gateway::run([session, address, off] { return chain_view::switchOutputOff(session, address, *off); },
                     gateway::CallKind::Exchange);
        gateway::forgetCallFailure();
        if (*off) {
            row.reading.outputOn = false;
            if (address == addressedUnit()) {
                outputState = 0;
                showSwitchState(MAIN_OUTPUT, 0);
                showProtectionCondition();
            }
        } else {
            stillOn += (stillOn.empty() ? "unit " : ", unit ") + std::to_string(address);
        }
    }
    // A unit that refused says why on the status line.
    errorStatus();
    showRows();
    if (stillOn.empty()) {
        setStatus("All outputs off");
    } else {
        setStatus("Still on: " + stillOn);
        MessagePopup("All Outputs Off", ("Output not off: " + stillOn).c_str());
    }
    ResumeTimerCallbacks();
    return 0;
}

int ChainLog(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    ChainPanelState &s = state();
    int wanted = 0;
    GetCtrlVal(panel, control, &wanted);
    if (!wanted) {
        stopLog();
        return 0;
    }
    if (s.log.isOpen()) return 0;
    char chosen[kPathCapacity] = {};
    if (FileSavePopup("Log Chain to File", "chain.csv", "CSV files (*.csv)", chosen, kPathCapacity) == 1) {
        s.logRows = 0;
        s.logError.clear();
        if (!s.log.open(chosen, readings::ReadingsCsvFile::OpenMode::Replace)) {
            s.logError = std::string(chosen) + ": " + s.log.error();
            MessagePopup("Chain Log", ("Cannot write " + s.logError).c_str());
        }
    }
    showLogState();
    return 0;
}

int ChainChartUnit(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int unit = 0;
    GetCtrlVal(panel, control, &unit);
    chartFollowUnit(unit);
    return 0;
}

int ChainDock(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int docked = 0;
    GetCtrlVal(panel, control, &docked);
    state().docked = docked != 0;
    dockPanel(state().panel, MAIN_CHAIN_DOCK, state().docked);
    showDockButton(state().panel, CHAIN_DOCK, state().docked);
    fitHeightToRows();
    return 0;
}

// Hidden, the panel's timer stops: nothing more is sent for the overview,
// its log ends, and the chart goes back to the addressed unit.
int ChainClose(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    stopLog();
    // Nothing feeds the chart another unit's readings any more: it follows the addressed unit again.
    chartFollowUnit(0);
    SetCtrlVal(state().panel, CHAIN_CHART_UNIT, 0);
    hideDockablePanel(state().panel, MAIN_CHAIN_DOCK, state().docked);
    return 0;
}

namespace {
const UICallbackBinding chainBindings[] = {
    {"ChainShow", ChainShow}, {"ChainRescan", ChainRescan},       {"ChainAllOff", ChainAllOff},
    {"ChainLog", ChainLog},   {"ChainDock", ChainDock},           {"ChainClose", ChainClose},
    {"ChainTick", ChainTick}, {"ChainChartUnit", ChainChartUnit},
};
}  // namespace

const UICallbackBinding *chainCallbackTable() { return chainBindings; }
std::size_t chainCallbackCount() { return std::size(chainBindings); }
