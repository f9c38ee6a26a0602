/*
 * Builds the screenshot steps for the serial module window and the SDS master window on node 3 of
 * the demo rack. Each step checks the result the window shows before it counts as done: the serial
 * step sends text and expects to read the same text back, and the SDS step expects a return length
 * of 3.
 */
#include "serial_screenshots.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../shell/startup_frame.hpp"
#include "../shell/windows.hpp"

#include "nv_catalogue.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidgetItem>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

bool click(QWidget* window, const char* name) {
    auto* button = window->findChild<QPushButton*>(QLatin1String(name));
    if (button == nullptr) return false;
    button->click();
    return true;
}

// Returns false for a missing box, so the step fails rather than sending an empty text.
bool setText(QWidget* window, const char* name, const QString& text) {
    auto* box = window->findChild<QLineEdit*>(QLatin1String(name));
    if (box == nullptr) return false;
    box->setText(text);
    return true;
}

}  // namespace

std::vector<ScreenshotStep> SerialScreenshotSteps() {
    return {
        {"serial window: port 1 of node 3's serial module, which loops back",
         [](ScreenshotContext& c) {
             QWidget* w = OpenNodeEntry(c, 3, type::kSerial2Port);
             if (w == nullptr || !setText(w, "Text1", QStringLiteral("Hello port 1")) || !click(w, "cmdSendData") ||
                 !click(w, "cmdRecvData")) {
                 return false;
             }
             auto* received = w->findChild<QPlainTextEdit*>(QStringLiteral("Text2"));
             // Passes only when the received text equals what was sent, which the port's loop back
             // makes possible.
             return received != nullptr && received->toPlainText() == QStringLiteral("Hello port 1");
         },
         "serial-window.png", NewestWindowFrame},
        {"SDS master window: read device information on node 3",
         [](ScreenshotContext& c) {
             QWidget* w = OpenNodeEntry(c, 3, type::kSdsMaster);
             // Because || short-circuits, Command3 is clicked only after the return table was set.
             if (w == nullptr || !setText(w, "txtRtnTable", QStringLiteral("AB")) || !click(w, "Command3")) {
                 return false;
             }
             auto* length = w->findChild<QLineEdit*>(QStringLiteral("txtRtnLengthCmd"));
             return length != nullptr && length->text() == QStringLiteral("3");
         },
         "sds-master-window.png", NewestWindowFrame},
    };
}

}  // namespace nb
