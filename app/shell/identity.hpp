// Who NodeBench is talking to: the texts that name the chosen node and module, and
// the main frame's status fields that keep them in view together with the mode and
// the library's last error.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QLabel;
class QStatusBar;
class QTimer;

namespace nb {

struct AppState;

// Where the library sends a node's requests now ("198.18.0.2"); "" when the
// network is not open.
QString NodeAddress(std::uint16_t node);
// "Node 3 at 198.18.0.2", "Node 3" without an address.
QString NodeText(std::uint16_t node, const QString& address);
// Where the library sends the chosen node's requests now ("198.18.0.2"); "" when
// nothing is chosen or the network is not open.
QString ChosenNodeAddress(const AppState& app);
// "Node 3 at 198.18.0.2" (the node's number, NodeOffset + SelectedNodeIndex, and
// its network address), "Node 3" without an address; "No node chosen" before the
// first module click.
QString ChosenNodeText(const AppState& app, const QString& address);
// "slot 2", "base" for the base entry; "" before the first module click.
QString ChosenSlotText(const AppState& app);
// "NV5978 Dual High Speed Pulse Counter" (the model alone where it is the
// description, as for "BaseComm"); "" before the first module click.
QString ChosenModuleText(const AppState& app);
// One line for a module window: "Node 3 at 198.18.0.2, slot 2: NV5978".
QString IdentityText(const AppState& app, const QString& address);
// The same for the module chosen now, with its address asked from the library.
QString IdentityText();
// "Direct mode" or "Buffered mode".
QString ModeText(const AppState& app);
// "Last error: none" for code 0, else "Last error 0xA005: <text>" (the code alone
// when the library has no text for it).
QString LastErrorText(std::uint32_t code, const QString& text);

// The permanent fields of the main frame's status bar: chosen node and slot, module,
// mode, last library error. They sit on the right, so temporary messages
// (QStatusBar::showMessage) stay readable beside them. The library's error is read
// again after every library call; the chosen module and the mode, which the node
// list writes into the application-wide state, a few times a second.
class StatusFields : public QObject {
    Q_OBJECT
public:
    explicit StatusFields(QStatusBar* bar);
    ~StatusFields() override;

    // Reads the state and the library's last error now.
    void refresh();

    QLabel* node() const { return node_; }
    QLabel* module() const { return module_; }
    QLabel* mode() const { return mode_; }
    QLabel* error() const { return error_; }

private:
    void showState();
    void showError();
    static void libraryCalled(const char* name);

    QLabel* node_ = nullptr;
    QLabel* module_ = nullptr;
    QLabel* mode_ = nullptr;
    QLabel* error_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace nb
