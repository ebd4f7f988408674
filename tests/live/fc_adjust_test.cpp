/*
 * Tests the pan/tilt and image panel FCAdjust inside the real main-window layout, against
 * simulated cameras reached through live channels. Before each test the fixture builds an
 * offscreen QApplication and shows a HostWindow that forwards adjust_ notifications to the panel.
 * It then binds the panel to a logged-in channel. Commands are checked as the bytes a camera
 * received, closed off by a marker pan/tilt code. Camera reports are checked as the values the
 * controls show, with the log's Image changed lines telling when reports have arrived. Binding,
 * unbinding and forgetting channels decide which camera, if any, the panel talks to.
 */
#include "live/fc_adjust.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camsim.h"
#include "live/channel_audio.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "support/live_doubles.h"
#include "protocol/packet.h"
#include "ui/controls.h"
#include "ui/window.h"

// Lets gtest print QString values in failure messages; it is declared in the global namespace,
// where argument-dependent lookup finds it for QString.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << s.toStdString();
}

namespace camvoro::live {
namespace {

// Upper bound in milliseconds for every qWaitFor in these tests.
constexpr int kWaitMs = 10000;
constexpr std::uint8_t kMarker = 0xEE;  // a pan/tilt code the panel never sends

// QApplication keeps references to argc and argv, hence the statics that outlive it; the instance
// is never deleted and lasts the whole program. setenv with overwrite 0 keeps a platform already
// set in the environment, else Qt runs offscreen.
void ensure_app() {
    static int argc = 1;
    static char name[] = "fc_adjust_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
}

// A private base of the fixture: bases are built before members, so the application exists before
// HostWindow and its widgets are made.
struct WithApp {
    WithApp() { ensure_app(); }
};

// The main window's part for the panel: the real layout, every "adjust_..." notification handed
// to the panel.
class HostWindow : public ui::Window {
  public:
    HostWindow() : ui::Window(QStringLiteral("UIMain.xml")) {}
    FCAdjust *adjust = nullptr;
    QStringList refused;  // "adjust_..." notifications the panel did not take

  protected:
    // Notifications not named adjust_..., and all of them while no panel is attached, are dropped.
    // One the panel returns false for is kept as type and name so TearDown can fail on it.
    void notify(const ui::Notification &n) override {
        if (!adjust || !n.name.startsWith(QLatin1String("adjust_"))) return;
        if (!adjust->notify(n)) refused << n.type + QLatin1Char(' ') + n.name;
    }
};

// One command the camera received from the panel.
struct Sent {
    std::uint16_t command = 0;
    std::vector<std::uint8_t> payload;
    // Defaulted equality lets whole vectors of commands be compared with EXPECT_EQ.
    bool operator==(const Sent &) const = default;
};

// A pan/tilt request carries one code byte; an image set carries a parameter byte, then a value
// byte.
Sent ptz(std::uint8_t code) {
    return {protocol::MOIP_PTZ_REQ, {code}};
}
Sent image(std::uint8_t parameter, std::uint8_t value) {
    return {protocol::MOIP_IMAGE_SET_REQ, {parameter, value}};
}

// Prints as ptz(6) or image(5, 3), the way the expectations are written.
void PrintTo(const Sent &s, std::ostream *os) {
    *os << (s.command == protocol::MOIP_PTZ_REQ ? "ptz(" : "image(");
    for (std::size_t i = 0; i < s.payload.size(); ++i) *os << (i ? ", " : "") << int(s.payload[i]);
    *os << ")";
}

// A simulated camera and a logged-in live channel to it.
struct Cam {
    // If the simulated camera cannot start, channel stays null and ready() returns false, so the
    // ASSERT on ready() stops the test.
    explicit Cam(LiveServices services) {
        if (!camera.start(0)) return;
        channel = std::make_unique<LiveChannel>(
            CameraIdentity{"Door", "127.0.0.1", camera.port(), "admin", "", "00-11-22-33-44-55"},
            services);
        channel->toggle_connect("qy");
    }
    bool ready() const {
        return channel && QTest::qWaitFor([&] { return channel->link_state() == 1; }, kWaitMs);
    }

    // What `action` made the camera receive (pan/tilt and image sets, in order). A marker sent
    // after it on the same connection shows that everything before it has arrived.
    std::vector<Sent> sent_by(const std::function<void()> &action) {
        // Only commands arriving after this point are looked at.
        camera.clear_received();
        action();
        // Runs queued events so commands posted by the action go out before the marker is queued
        // behind them.
        QCoreApplication::processEvents();
        channel->ptz(kMarker);
        std::vector<Sent> sent;
        // Each poll rebuilds sent from the start of camera.received(), keeping only pan/tilt and
        // image-set requests that came before the marker; other commands, such as settings
        // requests, are skipped.
        const bool marked = QTest::qWaitFor(
            [&] {
                sent.clear();
                for (const camsim::Packet &p : camera.received()) {
                    if (p.command == protocol::MOIP_PTZ_REQ && p.payload == std::vector{kMarker}) {
                        return true;
                    }
                    if (p.command == protocol::MOIP_PTZ_REQ || p.command == protocol::MOIP_IMAGE_SET_REQ) {
                        sent.push_back({p.command, p.payload});
                    }
                }
                return false;
            },
            kWaitMs);
        // On a timeout, sent holds whatever had arrived and the test goes on with that.
        EXPECT_TRUE(marked) << "the marker never reached the camera";
        return sent;
    }

    camsim::Camera camera;
    std::unique_ptr<LiveChannel> channel;
};

// The controls as the user sees them.
struct Shown {
    // Slider values and combo indexes, not camera values: resolution and mode are combo item
    // numbers.
    int light, contrast, resolution, mode;
    bool flip, mirror;
    bool operator==(const Shown &) const = default;
};

// Printed in words so a failed comparison shows which control differs.
void PrintTo(const Shown &s, std::ostream *os) {
    *os << "light " << s.light << ", contrast " << s.contrast << ", resolution item "
        << s.resolution << ", mode item " << s.mode << (s.flip ? ", flip" : "")
        << (s.mirror ? ", mirror" : "");
}

class FCAdjustTest : public ::testing::Test, private WithApp {
  protected:
    // The window must be shown and active before the panel is built on it. host.adjust is set
    // before any camera exists, so forwarded notifications always find the panel. Binding comes
    // after the link is up, and the test starts only once the camera's first report shows in the
    // controls.
    void SetUp() override {
        ASSERT_TRUE(host.create()) << "UIMain.xml does not load";
        host.widget()->show();
        host.widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.widget()));
        adjust = std::make_unique<FCAdjust>(host, renderer);
        host.adjust = adjust.get();

        cam = std::make_unique<Cam>(services);
        ASSERT_TRUE(cam->ready());
        adjust->bind_window(cam->channel.get());
        ASSERT_TRUE(shows_camera(*cam)) << "the first report never reached the controls";
    }
    // Notifications refused at any point in the test fail it here; adjust goes before cam so the
    // panel never outlives the channel it is bound to.
    void TearDown() override {
        EXPECT_TRUE(host.refused.isEmpty()) << host.refused.join(QLatin1String(", ")).toStdString();
        adjust.reset();
        cam.reset();
    }

    template <class T = QWidget>
    T *control(const char *name) {
        // A missing or wrongly typed control fails the test but still returns null to the caller.
        T *c = host.find<T>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << "no control " << name << " of that kind in UIMain.xml";
        return c;
    }
    QAbstractButton *button(const char *name) { return control<QAbstractButton>(name); }

    // Reads the six controls in Shown's field order.
    Shown shown() {
        return {control<QSlider>("adjust_light")->value(),
                control<QSlider>("adjust_contrast")->value(),
                control<QComboBox>("adjust_resolution")->currentIndex(),
                control<QComboBox>("adjust_mode")->currentIndex(),
                ui::is_selected(button("adjust_reverse")),
                ui::is_selected(button("adjust_mirror"))};
    }
    // Maps the camera's state to what the controls should show: resolution 8 is combo item 0 and
    // any other value item 1 (32 gives 1). The flip bit valued 1 is flip and the one valued 2 is
    // mirror, so flip 3 shows both and flip 2 mirror only.
    static Shown expected(const camsim::ImageState &s) {
        return {s.brightness, s.contrast,        s.resolution == 8 ? 0 : 1,
                s.mode,       (s.flip & 1) != 0, (s.flip & 2) != 0};
    }
    bool shows_camera(Cam &c) {
        return QTest::qWaitFor([&] { return shown() == expected(c.camera.image_state()); },
                               kWaitMs);
    }

    // The camera's change reports are handed over on event threads of their own, so two of them
    // may reach the panel in either order. Waiting until every report so far has reached the
    // channel keeps one step's reports from landing in the next.
    int changes_reported() const { return log.count(" Image changed !"); }
    // Counts are cumulative over the test, so callers pass the total they expect, not the number
    // of new reports.
    bool reported(int changes) {
        return QTest::qWaitFor([&] { return changes_reported() >= changes; }, kWaitMs);
    }

    // A press and a release with no time between them: the shortest hold of a direction button.
    void press_release(const char *name) {
        QAbstractButton *b = button(name);
        QTest::mousePress(b, Qt::LeftButton);
        QTest::mouseRelease(b, Qt::LeftButton);
    }
    // Clicks the centre of the row's rectangle in the viewport, which selects that preset as a
    // user would.
    void click_preset(int row) {
        auto *list = control<QListWidget>("adjust_presets");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    LiveRenderer renderer{320, 240};
    testing::LogLines log;
    testing::RecordingCallLog recorder{log};
    testing::AudioCallLog audio;
    // services holds references to the members above it, which are declared first and so already
    // built.
    LiveServices services{renderer, log, recorder, audio};
    HostWindow host;
    std::unique_ptr<FCAdjust> adjust;
    std::unique_ptr<Cam> cam;
};

// ---- controls to camera bytes -------------------------------------------------------------

struct ControlCase {
    // act runs inside sent_by; expect is every command the camera must receive from it, in order.
    const char *what;
    std::function<void()> act;
    std::vector<Sent> expect;
};

// The cases run in order on one panel and one camera and share state. The patrol buttons toggle
// on, then off, and the third preset stays selected from go to set. Flip is still on when mirror
// is clicked. Reordering cases changes what they must expect.
TEST_F(FCAdjustTest, EachControlSendsItsCommandBytesToTheCamera) {
    // click makes a full click; hold makes a press then a release.
    auto click = [this](const char *name) {
        return [this, name] { QTest::mouseClick(button(name), Qt::LeftButton); };
    };
    auto hold = [this](const char *name) { return [this, name] { press_release(name); }; };
    // Direction buttons send one code on press and another on release; every diagonal ends with
    // up's release code 1. The preset codes fit set = 30 + 2 × row and go = set + 1: row 2 gives
    // 34 and 35, row 15 gives 60. Parameter 5 carries flip and mirror together, so each click
    // sends both bits: 1, then 3, then 2.
    const ControlCase cases[] = {
        {"up", hold("adjust_up"), {ptz(0), ptz(1)}},
        {"down", hold("adjust_down"), {ptz(2), ptz(3)}},
        {"right", hold("adjust_right"), {ptz(4), ptz(5)}},
        {"left", hold("adjust_left"), {ptz(6), ptz(7)}},
        {"up-left", hold("adjust_upleft"), {ptz(91), ptz(1)}},
        {"up-right", hold("adjust_upright"), {ptz(90), ptz(1)}},
        {"down-left", hold("adjust_downleft"), {ptz(93), ptz(1)}},
        {"down-right", hold("adjust_downright"), {ptz(92), ptz(1)}},
        {"the same button twice moves twice",
         [&] {
             press_release("adjust_left");
             press_release("adjust_left");
         },
         {ptz(6), ptz(7), ptz(6), ptz(7)}},
        {"let go away from the button still stops",
         [&] {
             QAbstractButton *b = button("adjust_up");
             QTest::mousePress(b, Qt::LeftButton);
             QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-20, -20));
         },
         {ptz(0), ptz(1)}},
        {"centre patrol on", click("adjust_center"), {ptz(25)}},
        {"centre patrol off", click("adjust_center"), {ptz(1)}},
        {"vertical cruise on", click("adjust_vertical"), {ptz(26)}},
        {"vertical cruise off", click("adjust_vertical"), {ptz(27)}},
        {"horizontal cruise on", click("adjust_horizon"), {ptz(28)}},
        {"horizontal cruise off", click("adjust_horizon"), {ptz(29)}},
        {"set and go without a selected preset",
         [&] {
             click("adjust_set")();
             click("adjust_go")();
         },
         {}},
        {"go to the third preset",
         [&] {
             click_preset(2);
             click("adjust_go")();
         },
         {ptz(35)}},
        {"store the third preset", click("adjust_set"), {ptz(34)}},
        {"store the sixteenth preset",
         [&] {
             click_preset(15);
             click("adjust_set")();
         },
         {ptz(60)}},
        {"resolution 320*240",
         [&] { control<QComboBox>("adjust_resolution")->setCurrentIndex(0); },
         {image(0, 8)}},
        {"resolution 640*480",
         [&] { control<QComboBox>("adjust_resolution")->setCurrentIndex(1); },
         {image(0, 32)}},
        {"mode outdoor",
         [&] { control<QComboBox>("adjust_mode")->setCurrentIndex(2); },
         {image(3, 2)}},
        {"brightness", [&] { control<QSlider>("adjust_light")->setValue(200); }, {image(1, 200)}},
        {"contrast", [&] { control<QSlider>("adjust_contrast")->setValue(5); }, {image(2, 5)}},
        {"flip on", [&] { button("adjust_reverse")->click(); }, {image(5, 1)}},
        {"mirror on while flipped", [&] { button("adjust_mirror")->click(); }, {image(5, 3)}},
        {"flip off, mirror stays", [&] { button("adjust_reverse")->click(); }, {image(5, 2)}},
        {"caption off sends nothing", [&] { button("adjust_osd")->click(); }, {}},
        {"defaults in order",
         click("adjust_default"),
         {image(0, 32), image(1, 96), image(2, 4), image(3, 0)}},
    };
    // Running total of expected change reports: each image set the camera takes yields one, so
    // defaults in order adds four.
    int changes = changes_reported();
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT rather than ASSERT, so later cases still run after a failure.
        EXPECT_EQ(cam->sent_by(c.act), c.expect);
        // What the camera took comes back in its reports and shows in the controls.
        for (const Sent &sent : c.expect) changes += sent.command == protocol::MOIP_IMAGE_SET_REQ;
        // Waiting for this case's reports keeps them from arriving during the next case's sent_by.
        ASSERT_TRUE(reported(changes));
        EXPECT_TRUE(shows_camera(*cam));
    }
}

// A pressed direction button takes the focus; on release the panel hands it to adjust_focus, so
// the same button can start a move again.
TEST_F(FCAdjustTest, AReleasedDirectionButtonHandsTheFocusOnSoTheNextPressStartsAgain) {
    QAbstractButton *up = button("adjust_up");
    QTest::mousePress(up, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), up);
    QTest::mouseRelease(up, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), button("adjust_focus"));

    // Released away from the button: the stop comes once the release has been handled.
    QTest::mousePress(up, Qt::LeftButton);
    // A release outside the button is handled later, so the focus change is waited for rather than
    // checked at once.
    QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == button("adjust_focus"); }, kWaitMs));

    // Keyboard focus never starts a move.
    EXPECT_EQ(up->focusPolicy(), Qt::ClickFocus);
}

// user_data holds the patrol state as the text false or true.
TEST_F(FCAdjustTest, PatrolButtonsKeepTheirStateInTheirUserData) {
    QAbstractButton *centre = button("adjust_center");
    EXPECT_EQ(ui::user_data(centre), QStringLiteral("false"));
    EXPECT_EQ(cam->sent_by([&] { centre->click(); }), std::vector{ptz(25)});
    EXPECT_EQ(ui::user_data(centre), QStringLiteral("true"));
    // The state belongs to the button, not to the camera: another camera continues from it.
    Cam other(services);
    ASSERT_TRUE(other.ready());
    adjust->bind_window(other.channel.get());
    EXPECT_EQ(other.sent_by([&] { centre->click(); }), std::vector{ptz(1)});
    EXPECT_EQ(ui::user_data(centre), QStringLiteral("false"));
    // Unbound here because other is destroyed when the test body ends, before TearDown runs.
    adjust->bind_window(nullptr);
}

// The caption switch acts on the renderer alone; the first test shows it sends nothing to the
// camera.
TEST_F(FCAdjustTest, CaptionOptionSwitchesTheRendererCaption) {
    QAbstractButton *osd = button("adjust_osd");
    EXPECT_TRUE(ui::is_selected(osd));
    EXPECT_TRUE(renderer.caption_enabled());
    osd->click();
    EXPECT_FALSE(renderer.caption_enabled());
    osd->click();
    EXPECT_TRUE(renderer.caption_enabled());
}

// ---- camera reports -----------------------------------------------------------------------

struct ReportCase {
    // parameter and value go to the camera as a report it sends.
    const char *what;
    std::uint8_t parameter, value;
    std::function<void(Shown &)> change;  // on what was shown before
};

// The whole loop runs inside one sent_by, so a command the panel sent back for any report would
// show in sent. Reports the combos cannot show, and parameter 4, must leave the controls as they
// were.
TEST_F(FCAdjustTest, ReportsFromTheCameraSetTheControlsAndSendNothingBack) {
    const ReportCase cases[] = {
        {"resolution 320*240", 0, 8, [](Shown &s) { s.resolution = 0; }},
        {"resolution 16 is not one of the combo's", 0, 16, [](Shown &) {}},
        {"resolution 640*480", 0, 32, [](Shown &s) { s.resolution = 1; }},
        {"brightness", 1, 250, [](Shown &s) { s.light = 250; }},
        {"contrast", 2, 6, [](Shown &s) { s.contrast = 6; }},
        {"mode 60hz", 3, 1, [](Shown &s) { s.mode = 1; }},
        {"mode the combo does not list", 3, 9, [](Shown &) {}},
        {"flip and mirror", 5, 3,
         [](Shown &s) {
             s.flip = true;
             s.mirror = true;
         }},
        {"mirror only", 5, 2, [](Shown &s) { s.flip = false; }},
        {"unknown parameter", 4, 1, [](Shown &) {}},
    };
    // Alternates 0 and 1 so each case's follow-up contrast report differs from the one before and
    // its arrival shows in the slider.
    std::uint8_t sync = 0;
    const auto sent = cam->sent_by([&] {
        for (const ReportCase &c : cases) {
            // An ASSERT failing inside this lambda returns from the lambda, skipping the remaining
            // cases, while sent_by still sends its marker.
            SCOPED_TRACE(c.what);
            Shown want = shown();
            c.change(want);
            const int changes = changes_reported();
            cam->camera.send_image_changed(c.parameter, c.value);
            // A second report, sent once the first has reached the channel, shows when the
            // first has been handled.
            ASSERT_TRUE(reported(changes + 1));
            cam->camera.send_image_changed(2, sync);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contrast == sync; }, kWaitMs));
            // The follow-up report sets contrast, so the expected contrast is sync whatever the
            // case changed.
            want.contrast = sync;
            EXPECT_EQ(shown(), want);
            sync = sync == 0 ? 1 : 0;
        }
    });
    EXPECT_EQ(sent, std::vector<Sent>{});
}

TEST_F(FCAdjustTest, BindingAsksForTheSettingsAndShowsAllOfThem) {
    // With the panel unbound, the settings are changed straight through the channel.
    adjust->bind_window(nullptr);
    cam->channel->set_image(0, 8);
    cam->channel->set_image(1, 33);
    cam->channel->set_image(2, 2);
    cam->channel->set_image(3, 1);
    cam->channel->set_image(5, 2);
    // Flip 2 is the last set sent, so once it has arrived the other four have too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam->camera.image_state().flip == 2; }, kWaitMs));

    // Binding must ask for the settings exactly once and show them: brightness 33, contrast 2,
    // resolution 8 as item 0, mode 1 and flip 2 as mirror only.
    const int asked = cam->camera.command_count(protocol::MOIP_IMAGE_PARAMS_REQ);
    adjust->bind_window(cam->channel.get());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shown() == Shown{33, 2, 0, 1, false, true}; }, kWaitMs));
    EXPECT_EQ(cam->camera.command_count(protocol::MOIP_IMAGE_PARAMS_REQ), asked + 1);
}

// With no channel bound, the controls return to zero and unchecked, and direction, default,
// brightness, preset and go send nothing to the still connected camera.
TEST_F(FCAdjustTest, AnEmptyWindowResetsTheControlsAndNothingReachesAnyCamera) {
    adjust->bind_window(nullptr);
    EXPECT_EQ(adjust->bound_window(), nullptr);
    EXPECT_EQ(shown(), (Shown{0, 0, 0, 0, false, false}));

    const auto sent = cam->sent_by([&] {
        press_release("adjust_down");
        button("adjust_default")->click();
        control<QSlider>("adjust_light")->setValue(40);
        click_preset(1);
        button("adjust_go")->click();
    });
    EXPECT_EQ(sent, std::vector<Sent>{});
}

TEST_F(FCAdjustTest, OnlyTheBoundCameraReachesTheControls) {
    Cam other(services);
    ASSERT_TRUE(other.ready());
    // A brightness of its own shows when the second camera's settings have arrived.
    other.channel->set_image(1, 60);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return other.camera.image_state().brightness == 60; }, kWaitMs));
    adjust->bind_window(other.channel.get());
    ASSERT_TRUE(shows_camera(other));

    // The first camera's report comes and goes without a receiver.
    const int changed = log.count(" Image changed !");
    cam->camera.send_image_changed(1, 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(" Image changed !") > changed; }, kWaitMs));
    // Once this report from the bound camera shows, a brightness of 7 from the first camera would
    // have shown too.
    other.camera.send_image_changed(2, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contrast == 1; }, kWaitMs));
    EXPECT_NE(shown().light, 7);

    // Commands go to the bound camera only.
    EXPECT_EQ(other.sent_by([&] { press_release("adjust_right"); }), (std::vector{ptz(4), ptz(5)}));
    EXPECT_EQ(cam->sent_by([] {}), std::vector<Sent>{});

    // A channel about to be deleted is forgotten.
    adjust->forget(cam->channel.get());
    EXPECT_EQ(adjust->bound_window(), other.channel.get());
    adjust->forget(other.channel.get());
    EXPECT_EQ(adjust->bound_window(), nullptr);
}

// ---- preset names -------------------------------------------------------------------------

TEST_F(FCAdjustTest, PresetsAreRenamedInPlaceWhenTheNameIsShorterThanFortyCharacters) {
    auto *list = control<QListWidget>("adjust_presets");
    auto *edit = control<QLineEdit>("adjust_preset_name");
    // The rows start as Preset 1 onward, one per preset, and the edit stays hidden until a row is
    // double-clicked.
    ASSERT_EQ(list->count(), FCAdjust::kPresetCount);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Preset 1"));
    EXPECT_EQ(list->item(15)->text(), QStringLiteral("Preset 16"));
    EXPECT_FALSE(edit->isVisible());

    struct RenameCase {
        const char *what;
        int row;
        QString typed;
        bool leave;  // leave the edit by clicking elsewhere instead of pressing Return
        QString expect;
    };
    // 39 characters, the longest name the panel takes; 40 are refused.
    const QString longest(39, QLatin1Char('x'));
    // Cases run in order: row 4 is renamed Gate, then Yard.
    const RenameCase cases[] = {
        {"Return stores the name", 4, QStringLiteral("Gate"), false, QStringLiteral("Gate")},
        {"leaving the edit stores it; 39 characters are taken", 0, longest, true, longest},
        {"40 characters keep the old name", 1, QString(40, QLatin1Char('y')), false,
         QStringLiteral("Preset 2")},
        {"a renamed preset is renamed again", 4, QStringLiteral("Yard"), false,
         QStringLiteral("Yard")},
    };
    for (const RenameCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Renaming never reaches the camera (Return in the edit must not press a button).
        const auto sent = cam->sent_by([&] {
            // A click selects the row; the double-click opens the edit on it, with its current
            // text and the focus.
            const QPoint at = list->visualItemRect(list->item(c.row)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            ASSERT_TRUE(edit->isVisible());
            EXPECT_EQ(edit->text(), list->item(c.row)->text());
            EXPECT_EQ(QApplication::focusWidget(), edit);

            edit->clear();
            // The layout's edit stops at 39 characters; the panel's own limit is what is tested.
            edit->setMaxLength(100);
            QTest::keyClicks(edit, c.typed);
            if (c.leave) {
                // Clicking another control takes the focus from the edit, which ends the edit as
                // Return does.
                QTest::mouseClick(button("adjust_focus"), Qt::LeftButton);
            } else {
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        EXPECT_EQ(sent, std::vector<Sent>{});
        // The name is kept both in the panel and in the list row, and the edit is hidden and
        // emptied afterwards.
        EXPECT_EQ(adjust->preset_name(c.row), c.expect);
        EXPECT_EQ(list->item(c.row)->text(), c.expect);
        EXPECT_FALSE(edit->isVisible());
        EXPECT_TRUE(edit->text().isEmpty());
    }

    // Presets are still stored and recalled by their place.
    EXPECT_EQ(cam->sent_by([&] {
        click_preset(4);
        button("adjust_go")->click();
        button("adjust_set")->click();
    }),
              (std::vector{ptz(39), ptz(38)}));
}

}  // namespace
}  // namespace camvoro::live
