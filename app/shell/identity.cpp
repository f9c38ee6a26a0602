/*
 * Builds the texts that name the chosen node, slot, module, mode and last library error from
 * AppState and library calls, and keeps four status-bar labels showing them. StatusFields installs
 * a library call observer that marks the error stale and, on the user-interface thread, queues one
 * error read. A 250 ms timer rereads AppState each tick and reads the error when the flag is set.
 * Labels are rewritten only when their text changes.
 */
#include "identity.hpp"

#include "app_state.hpp"
#include "library.hpp"
#include "module_tables.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>

namespace nb {
namespace {

constexpr int kStateRefreshMs = 250;

// A SelectedNodeIndex of 0, the start value, means no module has been clicked yet.
bool chosen(const AppState& app) { return app.SelectedNodeIndex > 0; }

// The one status field set; only the user-interface thread uses it.
std::atomic<StatusFields*> current{nullptr};
// A library call happened since the error field was last read.
std::atomic<bool> error_stale{false};
// A read of the error is queued on the user-interface thread.
bool error_read_queued = false;

void setText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace

QString NodeAddress(std::uint16_t node) {
    std::array<char, 64> text{};
    // Any result other than 1 from the library, including the 0 a missing entry returns, gives an
    // empty address.
    if (lib::NV_GetNodeAddress(node, text.data(), static_cast<std::uint32_t>(text.size())) != 1) return {};
    // Forces a terminator in case the library filled all 64 bytes.
    text.back() = '\0';
    return QString::fromLatin1(text.data());
}

QString NodeText(std::uint16_t node, const QString& address) {
    const QString text = QStringLiteral("Node %1").arg(node);
    return address.isEmpty() ? text : text + QStringLiteral(" at ") + address;
}

QString ChosenNodeAddress(const AppState& app) {
    if (!chosen(app)) return {};
    return NodeAddress(app.SelectedNode());
}

QString ChosenNodeText(const AppState& app, const QString& address) {
    if (!chosen(app)) return QStringLiteral("No node chosen");
    return NodeText(app.SelectedNode(), address);
}

QString ChosenSlotText(const AppState& app) {
    if (!chosen(app)) return {};
    if (app.SelectedType == 0) return QStringLiteral("base");
    return QStringLiteral("slot %1").arg(app.SelectedSlot);
}

QString ChosenModuleText(const AppState& app) {
    if (!chosen(app)) return {};
    const QString model = ModelName(app.SelectedType, app.SelectedSubType);
    const QString description = ModuleDescription(app.SelectedType);
    return description == model ? model : model + QLatin1Char(' ') + description;
}

QString IdentityText(const AppState& app, const QString& address) {
    if (!chosen(app)) return ChosenNodeText(app, address);
    return QStringLiteral("%1, %2: %3")
        .arg(ChosenNodeText(app, address), ChosenSlotText(app), ModelName(app.SelectedType, app.SelectedSubType));
}

QString IdentityText() { return IdentityText(App(), ChosenNodeAddress(App())); }

QString ModeText(const AppState& app) {
    return app.BufferedMode == 1 ? QStringLiteral("Buffered mode") : QStringLiteral("Direct mode");
}

QString LastErrorText(std::uint32_t code, const QString& text) {
    if (code == 0) return QStringLiteral("Last error: none");
    // Upper-case hex padded to four digits: 0xA5 gives "0x00A5"; longer codes are not cut.
    QString line = QStringLiteral("Last error 0x") + QString::number(code, 16).toUpper().rightJustified(4, '0');
    if (!text.trimmed().isEmpty()) line += QStringLiteral(": ") + text.trimmed();
    return line;
}

StatusFields::StatusFields(QStatusBar* bar) : QObject(bar) {
    auto field = [bar](const char* name) {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        label->setContentsMargins(4, 0, 4, 0);
        bar->addPermanentWidget(label);
        return label;
    };
    node_ = field("lblStatusNode");
    module_ = field("lblStatusModule");
    mode_ = field("lblStatusMode");
    error_ = field("lblStatusError");

    // This instance becomes the one the observer reports to; a later StatusFields replaces it.
    current = this;
    error_read_queued = false;
    lib::setCallObserver(&StatusFields::libraryCalled);
    timer_ = new QTimer(this);
    timer_->setInterval(kStateRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        showState();
        // exchange clears the flag as it reads it, so a call flagged from another thread leads to
        // one error read.
        if (error_stale.exchange(false)) showError();
    });
    timer_->start();
    refresh();
}

StatusFields::~StatusFields() {
    // Only the current instance removes the observer, so destroying a replaced one leaves the
    // newer fields working.
    if (current.load() == this) {
        lib::setCallObserver(nullptr);
        current = nullptr;
    }
}

void StatusFields::refresh() {
    showState();
    // Cleared before reading, so calls made before this read do not cause another one.
    error_stale.store(false);
    showError();
}

void StatusFields::showState() {
    const AppState& app = App();
    const QString node = ChosenNodeText(app, ChosenNodeAddress(app));
    const QString slot = ChosenSlotText(app);
    setText(node_, slot.isEmpty() ? node : node + QStringLiteral(", ") + slot);
    setText(module_, ChosenModuleText(app));
    module_->setVisible(!module_->text().isEmpty());
    setText(mode_, ModeText(app));
}

void StatusFields::showError() {
    const std::uint32_t code = lib::NV_GetLastErrorCode();
    // The string is asked for only when there is an error. reportCall leaves out
    // NV_GetLastError... calls, so these reads never mark the error stale again.
    const char* text = code != 0 ? lib::NV_GetLastErrorCodeString() : nullptr;
    setText(error_, LastErrorText(code, text != nullptr ? QString::fromLatin1(text) : QString()));
}

void StatusFields::libraryCalled(const char*) {
    error_stale.store(true);
    // Off the user-interface thread the timer picks the call up.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) return;
    StatusFields* fields = current.load();
    // error_read_queued folds a burst of library calls into one queued read; it is reset when that
    // read runs.
    if (fields == nullptr || error_read_queued) return;
    error_read_queued = true;
    // Queued, so the read happens once control is back in the event loop, not inside the library
    // call that triggered it.
    QMetaObject::invokeMethod(
        fields,
        [fields] {
            error_read_queued = false;
            if (error_stale.exchange(false)) fields->showError();
        },
        Qt::QueuedConnection);
}

}  // namespace nb
