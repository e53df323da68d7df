// Loading a panel file: a Qt Designer file whose controls carry a numeric
// id (dynamic property "ctrlId"), optionally a callback name ("callback")
// and, where the widget class does not say it, a kind ("ctrlKind").
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUiLoader>

#include <map>
#include <memory>
#include <vector>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

int nextPanelHandle = 1;

// Where an installed program's panel files are, relative to the program's
// own directory (bin/../share/korvatep/panels); the build sets it from the
// install layout.
QString installedPanelDirectory() {
    const QDir programDirectory(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(programDirectory.filePath(QString::fromUtf8(QARNEL_INSTALLED_PANEL_DIR)));
}

// Beside the program (a build tree), where an installed program keeps them,
// then the current directory.
QString locatePanelFile(const QString &name) {
    if (QFileInfo(name).isAbsolute()) return QFileInfo::exists(name) ? name : QString();
    const QString directories[] = {QCoreApplication::applicationDirPath(), installedPanelDirectory(),
                                   QDir::currentPath()};
    for (const QString &directory : directories) {
        QString candidate = QDir(directory).filePath(name);
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return {};
}

std::optional<ControlKind> classify(QWidget *widget, const QString &ctrlKind, QString &problem) {
    if (ctrlKind == QLatin1String("timer")) return ControlKind::Timer;
    if (ctrlKind == QLatin1String("canvas")) return ControlKind::Canvas;
    if (ctrlKind == QLatin1String("led")) {
        if (qobject_cast<QLabel *>(widget)) return ControlKind::Led;
        problem = QStringLiteral("ctrlKind \"led\" needs a QLabel, not a %1").arg(widget->metaObject()->className());
        return std::nullopt;
    }
    if (!ctrlKind.isEmpty()) {
        problem = QStringLiteral("unknown ctrlKind \"%1\" (known: \"led\", \"timer\", \"canvas\")").arg(ctrlKind);
        return std::nullopt;
    }
    if (qobject_cast<QDoubleSpinBox *>(widget)) return ControlKind::Numeric;
    if (qobject_cast<QSpinBox *>(widget)) return ControlKind::IntegerNumeric;
    if (qobject_cast<QComboBox *>(widget)) return ControlKind::Selector;
    if (qobject_cast<QCheckBox *>(widget)) return ControlKind::Switch;
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        return button->isCheckable() ? ControlKind::Switch : ControlKind::CommandButton;
    }
    if (qobject_cast<QLineEdit *>(widget)) return ControlKind::TextLine;
    if (qobject_cast<QPlainTextEdit *>(widget)) return ControlKind::TextBox;
    if (qobject_cast<QLabel *>(widget)) return ControlKind::TextIndicator;
    if (qobject_cast<QLCDNumber *>(widget)) return ControlKind::NumericIndicator;
    problem = QStringLiteral("a %1 is not a kind of control").arg(widget->metaObject()->className());
    return std::nullopt;
}

// The "values" property of a selector: "0,1,2,3" gives each item its value.
bool readSelectorValues(QComboBox *selector, Control &control, QString &problem) {
    QVariant values = selector->property("values");
    if (!values.isValid()) return true;
    const QStringList parts = values.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        control.selectorValues.push_back(part.trimmed().toInt(&ok));
        if (!ok) {
            problem = QStringLiteral("\"values\" holds \"%1\", not a whole number").arg(part);
            return false;
        }
    }
    if (static_cast<int>(control.selectorValues.size()) != selector->count()) {
        problem = QStringLiteral("\"values\" gives %1 values for %2 items")
                      .arg(control.selectorValues.size())
                      .arg(selector->count());
        return false;
    }
    return true;
}

// Reads one widget's control properties; returns false with `problem` set
// when the widget's properties are wrong, true otherwise (`isControl` says
// whether it is a control at all).
bool readControl(QWidget *widget, Control &control, bool &isControl, QString &problem) {
    QVariant id = widget->property("ctrlId");
    isControl = id.isValid();
    if (!isControl) return true;
    bool ok = false;
    control.id = id.toInt(&ok);
    if (!ok) {
        problem = QStringLiteral("ctrlId \"%1\" is not a whole number").arg(id.toString());
        return false;
    }
    control.widget = widget;
    control.callbackName = widget->property("callback").toString();
    std::optional<ControlKind> kind = classify(widget, widget->property("ctrlKind").toString(), problem);
    if (!kind) return false;
    control.kind = *kind;
    if (!control.callbackName.isEmpty() && !callbackRegistered(control.callbackName)) {
        problem = QStringLiteral("callback \"%1\" is not registered").arg(control.callbackName);
        return false;
    }
    if (auto *selector = qobject_cast<QComboBox *>(widget)) return readSelectorValues(selector, control, problem);
    return true;
}

// Controls the program needs, by panel file name.
std::map<QString, std::vector<int>> &requiredControls() {
    static std::map<QString, std::vector<int>> required;
    return required;
}

// The ids the program needs that `panel` lacks, "3, 5"; empty when none.
QString missingControls(const Panel &panel) {
    QStringList missing;
    auto required = requiredControls().find(panel.fileName);
    if (required == requiredControls().end()) return {};
    for (int id : required->second) {
        if (!panel.controls.count(id)) missing << QString::number(id);
    }
    return missing.join(QStringLiteral(", "));
}

int failLoading(const QString &file, const QString &explanation) {
    reportError("LoadPanel", QStringLiteral("%1: %2").arg(file, explanation));
    return UIE_PANEL_FILE;
}

// The panels use Qt's own widgets only. The loader would load every Qt
// Designer plugin on the library paths when it is made (the Qt Quick
// widget's drags in Qt Quick, QML and Network), so it is made while the
// paths are empty.
QUiLoader &uiLoader() {
    static QUiLoader *loader = [] {
        const QStringList libraryPaths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        auto *made = new QUiLoader;
        QCoreApplication::setLibraryPaths(libraryPaths);
        return made;
    }();
    return *loader;
}

}  // namespace

}  // namespace ui_runtime

int LoadPanel(int parent, const char *fileName, int resourceId) {
    using namespace ui_runtime;
    if (int error = unusable("LoadPanel")) return error;
    const QString name = QString::fromUtf8(fileName ? fileName : "");
    if (parent != 0)
        return failLoading(name, QStringLiteral("panels load at top level only (parent 0, not %1)").arg(parent));
    if (resourceId != 1)
        return failLoading(name, QStringLiteral("a panel file holds one panel, resource 1, not %1").arg(resourceId));
    const QString path = locatePanelFile(name);
    if (name.isEmpty() || path.isEmpty()) {
        return failLoading(
            name, QStringLiteral("no such panel file beside the program (%1), in %2 "
                                 "or in the current directory (%3)")
                      .arg(QCoreApplication::applicationDirPath(), installedPanelDirectory(), QDir::currentPath()));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return failLoading(path, file.errorString());
    uiLoader().setWorkingDirectory(QFileInfo(path).dir());
    std::unique_ptr<QWidget> widget(uiLoader().load(&file, nullptr));
    if (!widget)
        return failLoading(path, QStringLiteral("not a readable panel file: %1").arg(uiLoader().errorString()));

    Panel panel;
    panel.fileName = QFileInfo(path).fileName();
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        Control control;
        bool isControl = false;
        QString problem;
        if (!readControl(child, control, isControl, problem)) {
            return failLoading(path, QStringLiteral("widget \"%1\": %2").arg(child->objectName(), problem));
        }
        if (!isControl) continue;
        if (panel.controls.count(control.id)) {
            return failLoading(path, QStringLiteral("widgets \"%1\" and \"%2\" have the same ctrlId %3")
                                         .arg(panel.controls[control.id].widget->objectName(), child->objectName())
                                         .arg(control.id));
        }
        panel.controls.emplace(control.id, std::move(control));
    }
    const QString missing = missingControls(panel);
    if (!missing.isEmpty()) {
        return failLoading(path, QStringLiteral("no control with ctrlId %1, which the program needs").arg(missing));
    }
    // In a dialog, Enter in a field would also press the default button.
    for (QPushButton *button : widget->findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    const int handle = nextPanelHandle++;
    panel.handle = handle;
    panel.widget = widget.get();
    guardPanelWindow(widget.release());
    Panel &stored = panels().emplace(handle, std::move(panel)).first->second;
    for (auto &[id, control] : stored.controls) {
        control.look.fileStyleSheet = control.widget->styleSheet();
        if (control.kind == ControlKind::Timer) {
            setUpTimer(handle, control);
        } else {
            wireCommitSignals(handle, control);
        }
        if (control.kind == ControlKind::Led) applyLook(control);
        if (control.kind == ControlKind::TextIndicator) prepareTextIndicator(control);
    }
    return handle;
}

void RequirePanelControls(const char *fileName, const int *controlIds, std::size_t count) {
    if (!fileName) return;
    std::vector<int> ids;
    if (controlIds) ids.assign(controlIds, controlIds + count);
    ui_runtime::requiredControls()[QFileInfo(QString::fromUtf8(fileName)).fileName()] = std::move(ids);
}
