// The node picture: lamp routines and drawing nodes the simulator reports.
#include "app_test_support.hpp"

#include "layout_checks.hpp"
#include "picture/base_display.hpp"
#include "picture/faces.hpp"
#include "picture/shapes.hpp"
#include "shell/app_state.hpp"
#include "shell/module_tables.hpp"
#include "shell/windows.hpp"

#include "nv_catalogue.hpp"

#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>

#include <functional>

using namespace nbtest;
using nb::frmBaseDisplay;
namespace colors = nb::colors;

namespace {

// Every helper reaches the node picture through nb::BaseDisplay(), so all checks look at the
// picture that the program itself draws into.
frmBaseDisplay& display() { return nb::BaseDisplay(); }

// A missing shape ends the whole run through qFatal rather than returning null, so a renamed lamp
// fails loudly instead of crashing on a later dereference.
nb::Shape* shape(const QString& name) {
    auto* s = display().findChild<nb::Shape*>(name);
    if (s == nullptr) qFatal("no shape %s", qPrintable(name));
    return s;
}

// Colour of every lamp and bar, by object name.
QMap<QString, QColor> colours() {
    // Keys are object names, so two shapes sharing a name would collapse into one entry. Comparing
    // two such maps therefore detects a change to any lamp or bar, not only the one a test names.
    QMap<QString, QColor> map;
    for (nb::Shape* s : display().findChildren<nb::Shape*>()) map.insert(s->objectName(), s->color());
    return map;
}

// Checks the names prefix+0 to prefix+(count-1); a name with no widget counts as hidden. For
// example, hiddenOnes("Slot1LED_", 8) looks at Slot1LED_0 to Slot1LED_7.
QStringList hiddenOnes(const QString& prefix, int count) {
    QStringList out;
    for (int k = 0; k < count; ++k) {
        QWidget* w = display().findChild<QWidget*>(prefix + QString::number(k));
        if (w == nullptr || w->isHidden()) out << prefix + QString::number(k);
    }
    return out;
}

// Uses isHidden, which reflects whether the widget itself was hidden and not whether its ancestors
// are shown. A name with no widget is left out of the list.
QStringList visibleOnes(const QString& prefix, int count) {
    QStringList out;
    for (int k = 0; k < count; ++k) {
        QWidget* w = display().findChild<QWidget*>(prefix + QString::number(k));
        if (w != nullptr && !w->isHidden()) out << prefix + QString::number(k);
    }
    return out;
}

// The range is inclusive and empty when last < first. This lets callers write names(p, 0, n - 1)
// with n = 0 and get an empty list, as drawNode does for slots without lamps.
QStringList names(const QString& prefix, int first, int last) {
    QStringList out;
    for (int k = first; k <= last; ++k) out << prefix + QString::number(k);
    return out;
}

// Unlike shape(), this returns null for an unknown name, and callers dereference the result
// directly.
nb::PictureBox* pic(const char* name) { return display().findChild<nb::PictureBox*>(QString::fromLatin1(name)); }

// Colours of the module lamps of every slot.
QMap<QString, QColor> slotLamps() {
    // Starts from every lamp and keeps only the names beginning with "Slot", which covers both the
    // module lamps and the SlotNCommLED_ lamps.
    QMap<QString, QColor> map = colours();
    // erase returns the iterator after the removed entry, so both branches advance the loop
    // exactly one entry.
    for (auto it = map.begin(); it != map.end();) it = it.key().startsWith("Slot") ? std::next(it) : map.erase(it);
    return map;
}

// A main frame with its MDI area, as NodeBench has; the node picture is made anew
// inside it.
struct MainFrame {
    // frame is declared before area, so it is constructed first and can be the parent of area;
    // frame then owns and destroys area.
    QMainWindow frame;
    QMdiArea* area = new QMdiArea(&frame);
    MainFrame() {
        frame.setCentralWidget(area);
        frame.resize(1000, 700);
        // Registers this area with the program before the picture is made, so the picture's frame
        // can go into it.
        nb::setMdiArea(area);
        frame.show();
        // Deletes any picture frame left by an earlier test, so the picture used by this test is
        // created within this MDI area.
        if (nb::BaseDisplayExists()) delete nb::frameOf(&display());
    }
    ~MainFrame() {
        // Module windows are closed and pending events are processed before the picture's frame is
        // deleted, so nothing from those windows runs against a deleted picture.
        nb::closeModuleWindows();
        QApplication::processEvents();
        if (nb::BaseDisplayExists()) delete nb::frameOf(&display());
        // The area is unregistered before the destructor body ends; after that the member frame,
        // and the area with it, are destroyed.
        nb::setMdiArea(nullptr);
    }
};

// No picture files at all: every face is drawn by the program.
struct NoPictureFiles {
    // An empty temporary directory. Pointing NV_PICS_DIR at it means no picture file can be found;
    // the directory is removed only after the destructor body has unset the variable.
    QTemporaryDir dir;
    NoPictureFiles() { qputenv("NV_PICS_DIR", dir.path().toLocal8Bit()); }
    ~NoPictureFiles() { qunsetenv("NV_PICS_DIR"); }
};

}  // namespace

// QtTest runs the private slots in the order they are declared, after initTestCase, so later cases
// see the lamp state left by earlier ones.
class PictureTest : public QObject {
    Q_OBJECT
private slots:
    // Resets the application state once, before any test slot runs.
    void initTestCase() { nb::ResetApp(); }

    // Each routine changes exactly the lamps it names; out-of-range arguments
    // change nothing.
    void lampRoutines() {
        // changes maps a lamp name to the colour it must take after the call. An empty map means
        // the call must leave every lamp as it was.
        struct Case {
            const char* what;
            std::function<void(frmBaseDisplay&)> call;
            QMap<QString, QColor> changes;
        };
        // Module lights take a bit mask: 5 is 0b101, so slot index 2 lights Slot3LED_0 and
        // Slot3LED_2. 0x80 then lights only bit 7, which turns those two dark again and lights
        // Slot3LED_7.
        const Case cases[] = {
            {"T on", [](auto& d) { d.TurnOnTLED(); }, {{"EtherTXLed", colors::Green}}},
            {"T off", [](auto& d) { d.TurnOffTLED(); }, {{"EtherTXLed", colors::DarkGreen}}},
            {"R on", [](auto& d) { d.TurnOnRLED(); }, {{"EtherRXLed", colors::Red}}},
            {"R off", [](auto& d) { d.TurnOffRLED(); }, {{"EtherRXLed", colors::DarkRed}}},
            {"S on", [](auto& d) { d.TurnOnSLED(); }, {{"EtherSLed", colors::Red}}},
            {"S off", [](auto& d) { d.TurnOffSLED(); }, {{"EtherSLed", QColor(0, 64, 0)}}},
            {"L on", [](auto& d) { d.TurnOnLLED(); }, {{"EtherLinkLed", colors::Green}}},
            {"L off", [](auto& d) { d.TurnOffLLED(); }, {{"EtherLinkLed", colors::DarkGreen}}},
            {"TX on", [](auto& d) { d.TurnOnTXLED(); }, {{"BaseTXLed", colors::Green}}},
            {"TX off", [](auto& d) { d.TurnOffTXLED(); }, {{"BaseTXLed", colors::DarkGreen}}},
            {"RX on", [](auto& d) { d.TurnOnRXLED(); }, {{"BaseRXLed", colors::Red}}},
            {"RX off", [](auto& d) { d.TurnOffRXLED(); }, {{"BaseRXLed", colors::DarkRed}}},
            {"comm 0/1 on", [](auto& d) { d.TurnOnCommBoardLED(0, 1); }, {{"Slot1CommLED_1", colors::Red}}},
            {"comm 0/2 on", [](auto& d) { d.TurnOnCommBoardLED(0, 2); }, {{"Slot1CommLED_2", colors::Green}}},
            {"comm 7/3 on", [](auto& d) { d.TurnOnCommBoardLED(7, 3); }, {{"Slot8CommLED_3", colors::Red}}},
            {"comm 0/1 off", [](auto& d) { d.TurnOffCommBoardLED(0, 1); }, {{"Slot1CommLED_1", colors::DarkRed}}},
            {"comm 0/2 off", [](auto& d) { d.TurnOffCommBoardLED(0, 2); }, {{"Slot1CommLED_2", colors::DarkGreen}}},
            {"comm slot 8", [](auto& d) { d.TurnOnCommBoardLED(8, 0); }, {}},
            {"comm index 4", [](auto& d) { d.TurnOnCommBoardLED(0, 4); }, {}},
            {"module lights 2/5",
             [](auto& d) { d.TurnOnModuleLights(2, 5); },
             {{"Slot3LED_0", colors::Green}, {"Slot3LED_2", colors::Green}}},
            {"module lights 2/0x80",
             [](auto& d) { d.TurnOnModuleLights(2, 0x80); },
             {{"Slot3LED_0", colors::DarkGreen}, {"Slot3LED_2", colors::DarkGreen}, {"Slot3LED_7", colors::Green}}},
            {"module lights slot -1", [](auto& d) { d.TurnOnModuleLights(-1, 0xFF); }, {}},
            {"module lights slot 8", [](auto& d) { d.TurnOnModuleLights(8, 0xFF); }, {}},
            {"quill button 3 on", [](auto& d) { d.TurnOnQuillButtonLED(3); }, {{"ButtonLedQuill_3", colors::Red}}},
            {"quill button 3 off",
             [](auto& d) { d.TurnOffQuillButtonLED(3); },
             {{"ButtonLedQuill_3", colors::DarkRed}}},
            {"quill button 4", [](auto& d) { d.TurnOnQuillButtonLED(4); }, {}},
            {"indicator 5 on", [](auto& d) { d.TurnOnQuillIndicatorLED(5); }, {{"IndicatorLed_5", colors::Red}}},
            {"indicator 5 off", [](auto& d) { d.TurnOffQuillIndicatorLED(5); }, {{"IndicatorLed_5", colors::DarkRed}}},
            {"indicator 6", [](auto& d) { d.TurnOnQuillIndicatorLED(6); }, {}},
            {"vesta button 0 on", [](auto& d) { d.TurnOnVestaButtonLED(0); }, {{"ButtonLedVesta_0", colors::Red}}},
            {"vesta button 0 off",
             [](auto& d) { d.TurnOffVestaButtonLED(0); },
             {{"ButtonLedVesta_0", colors::DarkRed}}},
            {"vesta button 5", [](auto& d) { d.TurnOnVestaButtonLED(5); }, {}},
            {"bar 0 on", [](auto& d) { d.TurnOnVestaLightBars(0); }, {{"LightBarVesta_0", colors::Green}}},
            {"bar 1 on", [](auto& d) { d.TurnOnVestaLightBars(1); }, {{"LightBarVesta_1", colors::Yellow}}},
            {"bar 2 on", [](auto& d) { d.TurnOnVestaLightBars(2); }, {{"LightBarVesta_2", colors::Red}}},
            {"bar 3 on", [](auto& d) { d.TurnOnVestaLightBars(3); }, {}},
            {"bar 1 off", [](auto& d) { d.TurnOffVestaLightBars(1); }, {{"LightBarVesta_1", colors::DarkYellow}}},
            {"bar -1 off", [](auto& d) { d.TurnOffVestaLightBars(-1); }, {}},
        };
        for (const Case& c : cases) {
            // Expected colours start from the current picture, so each case builds on the previous
            // one. For example, "comm 0/1 off" expects DarkRed only because "comm 0/1 on" lit that
            // lamp before.
            QMap<QString, QColor> expected = colours();
            for (auto it = c.changes.begin(); it != c.changes.end(); ++it) {
                // Every named lamp must already exist, so the expected map keeps exactly the key
                // set that colours() returns.
                QVERIFY2(expected.contains(it.key()), c.what);
                expected[it.key()] = it.value();
            }
            c.call(display());
            // Comparing the whole map also catches any lamp that the routine changed but the case
            // did not name.
            QVERIFY2(colours() == expected, c.what);
        }
    }

    void switches() {
        // 0x81 sets bits 0 and 7, so slot index 1 (Slot2) shows on-switches 0 and 7 and
        // off-switches 1 to 6.
        display().TurnOnOffSwitches(1, 0x81);
        QCOMPARE(visibleOnes("swtOnSlot2_", 8), (QStringList{"swtOnSlot2_0", "swtOnSlot2_7"}));
        QCOMPARE(visibleOnes("swtOffSlot2_", 8), names("swtOffSlot2_", 1, 6));
        // A zero mask shows every off-switch and no on-switch.
        display().TurnOnOffSwitches(1, 0);
        QCOMPARE(visibleOnes("swtOnSlot2_", 8), QStringList{});
        QCOMPARE(visibleOnes("swtOffSlot2_", 8), names("swtOffSlot2_", 0, 7));
    }

    // The lamps of a module window's library call reach the picture through
    // NetworkLampSignal: each lamp it names lights and goes dark again, and a
    // picture made while a call runs starts with that call's lamps lit.
    void lampsFollowTheNetworkLampSignal() {
        using Kind = nb::Lamp::Kind;
        // lit gives the colours while the lamp is switched on, dark gives the colours after it is
        // switched off again.
        struct Case {
            const char* what;
            nb::Lamp lamp;
            QMap<QString, QColor> lit;
            QMap<QString, QColor> dark;
        };
        const Case cases[] = {
            {"T and R",
             {Kind::Network},
             {{"EtherTXLed", colors::Green}, {"EtherRXLed", colors::Red}},
             {{"EtherTXLed", colors::DarkGreen}, {"EtherRXLed", colors::DarkRed}}},
            {"base TX", {Kind::BaseTx}, {{"BaseTXLed", colors::Green}}, {{"BaseTXLed", colors::DarkGreen}}},
            {"base RX", {Kind::BaseRx}, {{"BaseRXLed", colors::Red}}, {{"BaseRXLed", colors::DarkRed}}},
            {"comm 2/3",
             {Kind::CommBoard, 2, 3},
             {{"Slot3CommLED_3", colors::Red}},
             {{"Slot3CommLED_3", colors::DarkRed}}},
            {"comm 7/0",
             {Kind::CommBoard, 7, 0},
             {{"Slot8CommLED_0", colors::Green}},
             {{"Slot8CommLED_0", colors::DarkGreen}}},
        };
        // A single shared signal object carries lamp states from library calls to any picture.
        nb::NetworkLampSignal& signal = nb::NetworkLampSignal::instance();
        // Precondition: no lamp is left lit by an earlier test, so litLamps() can be compared
        // against exactly one lamp per case.
        QVERIFY(signal.litLamps().empty());
        for (const Case& c : cases) {
            QMap<QString, QColor> expected = colours();
            for (auto it = c.lit.begin(); it != c.lit.end(); ++it) expected[it.key()] = it.value();
            signal.switchLamp(c.lamp, true);
            QVERIFY2(colours() == expected, c.what);
            // The signal must also remember the lit lamp, as a list holding only this one.
            QVERIFY2(signal.litLamps() == std::vector<nb::Lamp>{c.lamp}, c.what);
            {
                // A second picture is built on the stack while the lamp is lit and destroyed at
                // the end of the block, before the lamp is switched off.
                frmBaseDisplay later;
                for (auto it = c.lit.begin(); it != c.lit.end(); ++it) {
                    // The check reads the new picture's own shape, not the shared display, to show
                    // that it took the current state when it was created.
                    QVERIFY2(later.findChild<nb::Shape*>(it.key())->color() == it.value(), c.what);
                }
            }
            // Dark colours overwrite the lit ones in expected, so lamps named in both end with
            // their dark colour.
            for (auto it = c.dark.begin(); it != c.dark.end(); ++it) expected[it.key()] = it.value();
            signal.switchLamp(c.lamp, false);
            QVERIFY2(colours() == expected, c.what);
            QVERIFY2(signal.litLamps().empty(), c.what);
        }
    }

    // A full node: each kind of slot gets its picture and lamps, missing picture
    // files leave the slot blank, the tenth position is left out, the panel shows.
    void drawNode() {
        // LogEntries() is checked to be empty at the end, while this log object is still in scope.
        TempLog log;
        QTemporaryDir pics;
        // One small grey image is saved under three names. Every other file the picture asks for,
        // such as NV5836.bmp, is absent from the directory.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::gray);
        for (const char* file : {"BLANK.bmp", "NV5962.bmp", "pn6730.bmp"}) QVERIFY(image.save(pics.filePath(file)));
        // The picture looks for its files in this directory for the rest of the test; the variable
        // is unset at the end.
        qputenv("NV_PICS_DIR", pics.path().toLocal8Bit());

        // The simulator answers for nodes 4, 5 and 6 only, so drawing position 1 later asks for
        // node 3, which does not answer.
        auto sim = StartSim({
            Node(4, {Module(1, 3), Module(1, 4), Module(9, 1), Module(112, 1), Module(17, 2), Module(120, 0),
                     Module(80, 0), Module(5, 1), Module(25, 1), Module(128, 0)}),
            Node(5, {Module(128, 0)}),
            Node(6, {Module(82, 1), Module(185, 0)}),
        });
        // The library must start against the simulator's port before any node can be drawn.
        QCOMPARE(nb::lib::NV_NetworkInit(sim->port(), NV_PROTOCOL_UDP, 40, 3), 1);
        // Position p is node p + 2. For example, DrawNode(2) asks for node 4 and DrawNode(4) asks
        // for node 6.
        nb::App().NodeOffset = 2;  // positions 2, 3, 4 are nodes 4, 5, 6

        // The S and L lamps are turned off first, so the Red and Green checks that follow show
        // that DrawNode itself lit them.
        display().TurnOffSLED();
        display().TurnOffLLED();
        display().DrawNode(2, 128);
        QVERIFY(nb::frameOf(&display())->isVisible());
        QVERIFY(!pic("PicBaseQuill")->isHidden());
        QCOMPARE(shape("EtherSLed")->color(), colors::Red);
        QCOMPARE(shape("EtherLinkLed")->color(), colors::Green);

        struct Slot {
            const char* file;
            int leds;
            int comm;
        };
        // An empty file name marks a slot whose face is drawn without any file, so the box reports
        // an empty fileName.
        const Slot drawn[8] = {
            {"NV5962.bmp", 8, 0},     // 8 digital inputs, sub-type 3: with switches
            {"", 8, 0},               // sub-type 4 has no model nor file: its face is drawn
            {"NV5836.bmp", 8, 0},     // 8 digital outputs
            {"NV6375.bmp", 0, 4},     // serial module
            {"", 0, 0},               // 4 analog inputs, sub-type 2
            {"SDSMaster.bmp", 4, 0},  // SDS master
            {"NV5975.bmp", 8, 0},     // pulse counter
            {"NV5963.bmp", 4, 0},     // 4 digital inputs
        };
        for (int s = 0; s < 8; ++s) {
            const QString n = QString::number(s + 1);
            nb::PictureBox* box = display().PicIOMOD(s);
            QVERIFY(!box->isHidden());
            // The box keeps the file name it was given even when that file is missing, as slot
            // index 2 with NV5836.bmp shows.
            QCOMPARE(box->fileName(), QString::fromLatin1(drawn[s].file));
            // With leds = 0, names() gives an empty list, so such a slot must show no module
            // lamps; the same holds for comm lamps.
            QCOMPARE(visibleOnes("Slot" + n + "LED_", 8), names("Slot" + n + "LED_", 0, drawn[s].leds - 1));
            QCOMPARE(visibleOnes("Slot" + n + "CommLED_", 4), names("Slot" + n + "CommLED_", 0, drawn[s].comm - 1));
            // Each visible module lamp starts dark green right after drawing.
            for (int k = 0; k < drawn[s].leds; ++k) QCOMPARE(display().SlotLED(s, k)->color(), colors::DarkGreen);
        }
        // Slot 1 shows all eight off-switches and no on-switch, while slot 3 shows no switches at
        // all.
        QCOMPARE(visibleOnes("swtOffSlot1_", 8), names("swtOffSlot1_", 0, 7));
        QCOMPARE(visibleOnes("swtOnSlot1_", 8), QStringList{});
        QCOMPARE(visibleOnes("swtOffSlot3_", 8), QStringList{});
        // hasPicture is true both for a loaded file and for a face drawn in place of a missing
        // file.
        QVERIFY(display().PicIOMOD(0)->hasPicture());
        QVERIFY(display().PicIOMOD(2)->hasPicture());  // NV5836.bmp is missing: the face is drawn
        QVERIFY(!pic("PicOPQuill")->isHidden());
        QCOMPARE(pic("PicOPQuill")->fileName(), QStringLiteral("pn6730.bmp"));
        QVERIFY(pic("PicOPVesta")->isHidden());
        QCOMPARE(visibleOnes("ButtonLedQuill_", 4).size(), 4);
        QCOMPARE(visibleOnes("IndicatorLed_", 6).size(), 6);
        QCOMPARE(visibleOnes("TextQuill_", 4), QStringList{});

        // Only a panel: no slot pictures, the base and the small panel.
        display().DrawNode(3, 128);
        // Node 5 has only a panel module, so every slot picture is hidden, along with all eight of
        // Slot1's lamps.
        for (int s = 0; s < 8; ++s) QVERIFY(display().PicIOMOD(s)->isHidden());
        QCOMPARE(hiddenOnes("Slot1LED_", 8).size(), 8);
        QVERIFY(!pic("PicBaseQuill")->isHidden());
        QVERIFY(!pic("PicOPQuill")->isHidden());
        QCOMPARE(visibleOnes("IndicatorLed_", 6).size(), 6);

        // The keypad panel.
        display().DrawNode(4, 185);
        // Node 6 puts its first module into slot 0 and leaves slot 1 hidden. Its panel switches
        // the picture from the small panel to the large one.
        QCOMPARE(display().PicIOMOD(0)->fileName(), QStringLiteral("NV5978.bmp"));
        QVERIFY(display().PicIOMOD(1)->isHidden());
        QVERIFY(pic("PicOPQuill")->isHidden());
        QVERIFY(!pic("PicOPVesta")->isHidden());
        QCOMPARE(pic("PicOPVesta")->fileName(), QStringLiteral("pn6915.bmp"));
        QCOMPARE(visibleOnes("ButtonLedVesta_", 5).size(), 5);
        QCOMPARE(visibleOnes("TextVesta_", 2).size(), 2);
        QCOMPARE(visibleOnes("LightBarVesta_", 3).size(), 3);
        QCOMPARE(visibleOnes("IndicatorLed_", 6), QStringList{});

        // A node that does not answer blanks the picture.
        display().DrawNode(1, 128);
        // With no answer from node 3, ShownNode becomes empty and every part of the picture is
        // hidden.
        QCOMPARE(display().ShownNode(), std::nullopt);
        QVERIFY(pic("PicBaseQuill")->isHidden());
        QVERIFY(pic("PicOPQuill")->isHidden());
        QVERIFY(pic("PicOPVesta")->isHidden());
        for (int s = 0; s < 8; ++s) QVERIFY(display().PicIOMOD(s)->isHidden());

        // Drawing faces for missing files must not write any log entry.
        QVERIFY(LogEntries().isEmpty());  // missing pictures are not an error
        // The network is closed and the variable unset, so later tests start without this test's
        // network or picture directory.
        nb::lib::NV_NetworkClose();
        qunsetenv("NV_PICS_DIR");
    }

    // What each panel routine shows; panel windows write the text labels.
    void panels() {
        // show holds a pointer to a member routine, so each case calls a different panel routine
        // on the same display. The counts give how many leading lamps or lines must be visible.
        struct Case {
            const char* what;
            void (frmBaseDisplay::*show)();
            const char* picture;
            int quill_buttons, indicators, quill_texts, vesta_parts;
        };
        const Case cases[] = {
            {"6730", &frmBaseDisplay::Show6730, "PicOPQuill", 4, 6, 0, 0},
            {"6770", &frmBaseDisplay::Show6770, "PicOPQuill", 4, 0, 2, 0},
            {"6790", &frmBaseDisplay::Show6790, "PicOPQuill", 0, 0, 4, 0},
            {"6915", &frmBaseDisplay::Show6915, "PicOPVesta", 0, 0, 0, 1},
        };
        for (const Case& c : cases) {
            // All panel pictures are turned off first, so each case sees only what its own routine
            // shows.
            display().TurnOffAllOPPics();
            (display().*c.show)();
            // The panel picture for the case must be visible after its routine runs.
            QVERIFY2(!pic(c.picture)->isHidden(), c.what);
            QVERIFY2(visibleOnes("ButtonLedQuill_", 4) == names("ButtonLedQuill_", 0, c.quill_buttons - 1), c.what);
            QVERIFY2(visibleOnes("IndicatorLed_", 6) == names("IndicatorLed_", 0, c.indicators - 1), c.what);
            QVERIFY2(visibleOnes("TextQuill_", 4) == names("TextQuill_", 0, c.quill_texts - 1), c.what);
            QVERIFY2(visibleOnes("LightBarVesta_", 3).size() == 3 * c.vesta_parts, c.what);
            QVERIFY2(visibleOnes("TextVesta_", 2).size() == 2 * c.vesta_parts, c.what);
        }
        // TextQuill accepts indices 0 to 3 and TextVesta accepts 0 to 1; one index past each range
        // returns null.
        QCOMPARE(display().TextQuill(3)->objectName(), QStringLiteral("TextQuill_3"));
        QCOMPARE(display().TextQuill(4), nullptr);
        QCOMPARE(display().TextVesta(1)->objectName(), QStringLiteral("TextVesta_1"));
        QCOMPARE(display().TextVesta(2), nullptr);
    }

    // Opening node 3's high-speed counter while node 1 is drawn draws node 3, and
    // the window's reads light node 3's lamps. Drawn node 1 again, node 3's window
    // leaves node 1's lamps alone.
    void moduleClickDrawsItsNode() {
        // Members are destroyed in reverse order, so the main frame closes its windows before the
        // empty picture directory and the log go away.
        TempLog log;
        NoPictureFiles pics;
        MainFrame main;
        // Node 3's second module reports inputs = 5 (0b101). Reading it therefore lights lamps 0
        // and 2 of slot index 1 and leaves lamp 1 dark, as the checks after the click expect.
        auto sim = StartSim({
            Node(1, {Module(1, 1), Module(9, 1), Module(0, 0)}),
            Node(3, {Module(80, 1), nodesim::ModuleSpec{82, 1, 0, {{"inputs", 5}}}, Module(0, 0)}),
        });
        QCOMPARE(nb::lib::NV_NetworkInit(sim->port(), NV_PROTOCOL_UDP, 40, 3), 1);
        // Offset 0 makes each position equal to its node number.
        nb::App().NodeOffset = 0;

        display().DrawNode(1, 0);
        QCOMPARE(display().ShownNode(), std::optional<std::uint16_t>(1));
        QCOMPARE(display().NodeLine()->text(), QStringLiteral("Node 1 at 198.18.0.1"));
        QCOMPARE(display().SlotModel(1), QStringLiteral("NV5836"));

        // Opening a module on node 3 while node 1 is shown must switch the picture to node 3.
        QWidget* window = nb::OpenModule({3, 1, nv::catalogue::type::kHsCounter, 1});
        QVERIFY(window != nullptr);
        QCOMPARE(display().ShownNode(), std::optional<std::uint16_t>(3));
        QVERIFY(nb::frameOf(&display())->isVisible());
        QCOMPARE(display().NodeLine()->text(), QStringLiteral("Node 3 at 198.18.0.1"));
        QCOMPARE(display().SlotModel(0), QStringLiteral("NV5975"));
        QCOMPARE(display().SlotModel(1), QStringLiteral("NV5978"));
        auto* read = window->findChild<QPushButton*>(QStringLiteral("cmdReadInput"));
        QVERIFY(read != nullptr);
        // The click runs the window's read, whose lamps reach the picture now showing node 3.
        read->click();
        QCOMPARE(display().SlotLED(1, 0)->color(), colors::Green);
        QCOMPARE(display().SlotLED(1, 2)->color(), colors::Green);
        QCOMPARE(display().SlotLED(1, 1)->color(), colors::DarkGreen);

        // This call passes only the position, unlike the two-argument calls in drawNode.
        display().DrawNode(1);  // the user looks at node 1 again
        QCOMPARE(display().ShownNode(), std::optional<std::uint16_t>(1));
        // Slot lamps of node 1 are taken before node 3's window reads again. An equal map
        // afterwards shows that a window's lamps stay off a picture showing another node.
        const QMap<QString, QColor> node1 = slotLamps();
        read->click();
        QCOMPARE(slotLamps(), node1);

        // Choosing another module of node 1 keeps the picture as it is.
        QVERIFY(nb::OpenModule({1, 0, nv::catalogue::type::kDigitalIn8, 1}) != nullptr);
        QCOMPARE(display().ShownNode(), std::optional<std::uint16_t>(1));
        // Only one module window stays open after choosing the second module.
        QCOMPARE(nb::openModuleWindows().size(), std::size_t{1});
        nb::lib::NV_NetworkClose();
    }

    // A module without a test window of its own: the open window and the chosen
    // module stay, the status line says why nothing opened.
    void moduleWithoutWindow() {
        TempLog log;
        MainFrame main;
        auto sim = StartSim({Node(2, {Module(1, 1), Module(19, 1), Module(0, 0)})});
        QCOMPARE(nb::lib::NV_NetworkInit(sim->port(), NV_PROTOCOL_UDP, 40, 3), 1);
        nb::App().NodeOffset = 0;

        QWidget* window = nb::OpenModule({2, 0, nv::catalogue::type::kDigitalIn8, 1});
        QVERIFY(window != nullptr);
        // Precondition: this module type must have no test window, otherwise the rest of the test
        // would not exercise the no-window path.
        QVERIFY(!nb::hasModuleWindow(nv::catalogue::type::kAnalogIn16));
        // Opening fails with null instead of replacing the window that is already open.
        QCOMPARE(nb::OpenModule({2, 1, nv::catalogue::type::kAnalogIn16, 1}), nullptr);
        QCOMPARE(nb::openModuleWindows(), std::vector<QWidget*>{window});
        QVERIFY(nb::frameOf(window)->isVisible());
        // The selection still names the first module: type kDigitalIn8 in slot 0.
        QCOMPARE(nb::App().SelectedType, nv::catalogue::type::kDigitalIn8);
        QCOMPARE(nb::App().SelectedSlot, std::int16_t{0});
        const QString message = main.frame.statusBar()->currentMessage();
        // The status line must carry the model, the description, the node and the reason, all
        // checked as substrings.
        QVERIFY2(message.contains("NV6185") && message.contains("16 Analog Input") && message.contains("node 2") &&
                     message.contains("no test window"),
                 qPrintable(message));
        nb::lib::NV_NetworkClose();
    }

    // Every module kind of the catalogue, with each of its sub-types and one past
    // them, is drawn with a face of its own, named as the node list names it. Only
    // an empty position keeps the blank cover.
    void everyKindHasItsFace() {
        TempLog log;
        NoPictureFiles pics;
        namespace cat = nv::catalogue;
        struct Kind {
            std::uint8_t type, sub_type;
        };
        std::vector<Kind> kinds;
        for (const cat::ModuleType& entry : cat::kModuleTypes) {
            // Entries without a slot are skipped: the base family, the panel group and entries
            // with an empty description.
            if (entry.family == cat::Family::Base || entry.group == cat::Group::Panel || entry.description.empty()) {
                continue;  // the base, the panels and the base's own port have no slot
            }
            // subs counts forward from sub-type 1 while entries are filled, and the loop then runs
            // sub from 1 to subs + 1. For example, with entries 1 and 2 filled and entry 3 empty,
            // subs stops at 3 and sub runs 1, 2, 3, 4.
            std::uint8_t subs = 1;
            while (subs < entry.by_sub_type.size() && !entry.by_sub_type[subs].empty()) ++subs;
            for (std::uint8_t sub = 1; sub <= subs + 1; ++sub) kinds.push_back({entry.code, sub});
        }
        // Eight modules per node, each node ending with its base.
        std::vector<nodesim::NodeSpec> nodes;
        // Kinds are packed eight to a node; the last node may have fewer. Node numbers start at
        // 10, so kinds 8 to 15 go to node 11.
        for (std::size_t i = 0; i < kinds.size(); i += 8) {
            std::vector<nodesim::ModuleSpec> modules;
            for (std::size_t k = i; k < kinds.size() && k < i + 8; ++k) {
                modules.push_back(Module(kinds[k].type, kinds[k].sub_type));
            }
            // Each node's module list ends with Module(0, 0), after its slot modules.
            modules.push_back(Module(0, 0));
            nodes.push_back(Node(static_cast<std::uint16_t>(10 + i / 8), std::move(modules)));
        }
        auto sim = StartSim(nodes);
        QCOMPARE(nb::lib::NV_NetworkInit(sim->port(), NV_PROTOCOL_UDP, 40, 3), 1);
        // Offset 9 makes position 1 node 10; this matches DrawNode(1 + k / 8) below, which draws
        // position 2 (node 11) when k = 8.
        nb::App().NodeOffset = 9;

        // This image is the blank cover that no slotted kind may look like.
        const QImage blank = nb::faces::DrawModuleFace(nb::faces::BlankFace());
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const auto slot = static_cast<int>(k % 8);
            // The next node is drawn only when k reaches the first slot of a new group of eight.
            if (slot == 0) display().DrawNode(static_cast<std::int16_t>(1 + k / 8));
            const Kind kind = kinds[k];
            const QString what = QStringLiteral("type %1 sub-type %2").arg(kind.type).arg(kind.sub_type);
            nb::PictureBox* box = display().PicIOMOD(slot);
            QVERIFY2(!box->isHidden() && box->hasPicture(), qPrintable(what));
            // The grabbed widget image is converted to RGB32 before it is compared with the blank
            // face.
            QVERIFY2(box->grab().toImage().convertToFormat(QImage::Format_RGB32) != blank, qPrintable(what));
            QCOMPARE(display().SlotModel(slot), nb::ModelName(kind.type, kind.sub_type));
            const nb::faces::ModuleFace face = nb::faces::FaceOf(kind.type, kind.sub_type);
            QVERIFY2(!face.blank() && face.model == nb::ModelName(kind.type, kind.sub_type), qPrintable(what));
            // A face with no file name draws itself; otherwise the box must carry that same file
            // name.
            QVERIFY2(face.file.isEmpty() || box->fileName() == face.file, qPrintable(what));
            // Lamps: as many as the points (at most the slot's eight), 8 on counters.
            const int points = cat::DigitalPoints(kind.type);
            // Visible lamps equal the digital points, capped at the slot's eight. For example, 16
            // points give 8 lamps, and kinds with no points skip the check.
            if (points > 0)
                QCOMPARE(visibleOnes(QStringLiteral("Slot%1LED_").arg(slot + 1), 8).size(), std::min(points, 8));
        }
        // Only the no-module code yields the blank face; code 6, which belongs to no kind, still
        // gets a module face and model name.
        QVERIFY(nb::faces::FaceOf(cat::kNoModule, 0).blank());
        QVERIFY(!nb::faces::FaceOf(6, 1).blank());  // a code no kind has is still a module
        QCOMPARE(nb::faces::FaceOf(6, 1).model, nb::ModelName(6, 1));
        nb::lib::NV_NetworkClose();
    }

    // The node picture inside the main frame: nothing cut, nothing covering the
    // node line, with the small and the large panel and their text lines filled.
    void pictureFits() {
        TempLog log;
        MainFrame main;
        auto sim = StartSim({
            Node(1, {Module(1, 3), Module(9, 1), Module(112, 1), Module(136, 0)}),
            Node(2, {Module(82, 1), Module(185, 0)}),
        });
        QCOMPARE(nb::lib::NV_NetworkInit(sim->port(), NV_PROTOCOL_UDP, 40, 3), 1);
        nb::App().NodeOffset = 0;
        struct Case {
            std::int16_t position;
            const char* panel;
        };
        // One node with the small panel and one with the large panel, each checked in turn.
        for (const Case& c : {Case{1, "PicOPQuill"}, Case{2, "PicOPVesta"}}) {
            display().DrawNode(c.position);
            for (int k = 0; k < 2; ++k) {
                // Both panels' first two text lines are filled before checking the layout, so long
                // text cannot hide overlaps.
                display().TextQuill(k)->setText(QStringLiteral("Line %1 of twenty!!").arg(k));
                display().TextVesta(k)->setText(QStringLiteral("Line %1 of twenty!!").arg(k));
            }
            QWidget* frame = nb::frameOf(&display());
            // The picture's frame is an MDI subwindow because MainFrame registered its area.
            QVERIFY(qobject_cast<QMdiSubWindow*>(frame) != nullptr);
            QVERIFY(frame->isVisible());
            // The picture keeps exactly its size hint inside the subwindow.
            QCOMPARE(display().size(), display().sizeHint());
            const QStringList problems = nbtest::LayoutProblems(&display());
            // Any problems LayoutProblems reports are joined into the failure message.
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
            const QRect panel = pic(c.panel)->geometry();
            QVERIFY2(display().rect().contains(panel), c.panel);
            // The node line must start at or below the panel's bottom edge and lie fully inside
            // the picture.
            QVERIFY(display().NodeLine()->geometry().top() >= panel.bottom());
            QVERIFY(display().rect().contains(display().NodeLine()->geometry()));
        }
        nb::lib::NV_NetworkClose();
    }
};

NB_TEST_MAIN(PictureTest)
#include "picture_test.moc"
