/*
 * Builds the screenshot steps for four operator panel windows. Each step opens the window for a
 * panel module on a fixed node of the demo rack, sets check boxes, radio buttons and text boxes by
 * object name, and clicks buttons so the library calls run. A step reports false when its window
 * or a button it clicks is missing. The picture saved is of the newest window frame.
 */
#include "panel_screenshots.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../shell/startup_frame.hpp"
#include "../shell/windows.hpp"

#include "nv_catalogue.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidgetItem>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

// A name that matches no check box is passed over, so that box stays unticked and the step goes
// on.
void tick(QWidget* window, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto* box = window->findChild<QCheckBox*>(QLatin1String(name))) box->setChecked(true);
    }
}

// Returns false for a missing button, so a step that chains clicks with && stops at the first
// button that is absent.
bool click(QWidget* window, const char* name) {
    auto* button = window->findChild<QPushButton*>(QLatin1String(name));
    if (button == nullptr) return false;
    button->click();
    return true;
}

}  // namespace

std::vector<ScreenshotStep> PanelScreenshotSteps() {
    return {
        {"push-button panel window: general status",
         [](ScreenshotContext& c) {
             QWidget* w = OpenNodeEntry(c, 2, type::kNv6730);
             if (w == nullptr) return false;
             tick(w, {"optLEDOn_0", "optLEDFlash_1", "optLiteOn_2", "optLiteFlash_4"});
             if (auto* force = w->findChild<QRadioButton*>(QStringLiteral("optForce_0"))) force->setChecked(true);
             // Because && short-circuits, General Status is clicked only after Read Panel was
             // found and clicked.
             return click(w, "cmdReadPanel") && click(w, "cmdGeneralStatus");
         },
         "nv6730.png", NewestWindowFrame},
        {"two-line text panel window: status and a text line",
         [](ScreenshotContext& c) {
             QWidget* w = OpenNodeEntry(c, 5, type::kNv6770);
             if (w == nullptr) return false;
             tick(w, {"chkLEDOn_0", "chkLEDFlash_2"});
             if (auto* line = w->findChild<QLineEdit*>(QStringLiteral("txtLine_1"))) line->setText("Pump 2 running");
             return click(w, "cmdReadPanel") && click(w, "cmdStatusRequest");
         },
         "nv6770.png", NewestWindowFrame},
        {"four-line text panel window: a text line",
         [](ScreenshotContext& c) {
             QWidget* w = OpenNodeEntry(c, 6, type::kNv6790);
             if (w == nullptr) return false;
             // A missing line box fails this step. No button is clicked, so the picture shows only
             // the typed text.
             auto* line = w->findChild<QLineEdit*>(QStringLiteral("Text1_3"));
             if (line == nullptr) return false;
             line->setText(QStringLiteral("Counting down"));
             return true;
         },
         "nv6790.png", NewestWindowFrame},
        {"keypad panel window: arrow message and status",
         [](ScreenshotContext& c) {
             QWidget* w = OpenNodeEntry(c, 7, type::kNv6915);
             if (w == nullptr) return false;
             auto set = [w](const char* name, const QString& text) {
                 if (auto* edit = w->findChild<QLineEdit*>(QLatin1String(name))) edit->setText(text);
             };
             // Clicked, not only checked, so any handler tied to the click runs before the boxes
             // below are filled.
             if (auto* arrow = w->findChild<QRadioButton*>(QStringLiteral("optMsgArrow2"))) arrow->click();
             set("txtLine2", QStringLiteral("Speed ^^^.^"));
             set("DataLine_1", QStringLiteral("250"));
             set("txtBottomDP", QStringLiteral("1"));
             set("txtLowLimit2", QStringLiteral("0"));
             set("txtHighLimit2", QStringLiteral("999"));
             // The data and limits above are set before Send Message is clicked, so the arrow
             // check sees them.
             tick(w, {"ChkBar_0", "chkLEDOn_0", "chkLEDFlash_2", "chkPanel_5"});
             return click(w, "cmdSendMsg2") && click(w, "cmdStatusRequest");
         },
         "nv6915.png", NewestWindowFrame},
    };
}

}  // namespace nb
