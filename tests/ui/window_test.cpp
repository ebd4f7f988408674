/*
 * Tests Window against the skin file test_window.xml through a subclass that records
 * notifications, timer calls and the control classes it was asked to build. Widget signals and key
 * and focus events should reach notify with a type, control name and index. Custom class names go
 * through create_control, and user data and tags come from the skin or from code. Modal runs
 * return close codes, timers are kept per control, post defers work to the UI thread, and a
 * missing or broken skin makes create fail.
 */
#include "ui/window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <thread>

#include "ui/controls.h"
#include "ui/text_list.h"
#include "ui_app.h"

namespace camvoro::ui {
namespace {

// A window that records what reaches it.
class RecordingWindow : public Window {
  public:
    RecordingWindow() : Window(QStringLiteral("test_window.xml")) {}

    std::vector<Notification> seen;
    std::vector<std::pair<QString, int>> timers;
    QStringList asked_classes;
    QEventLoop *loop = nullptr;

  protected:
    // Window calls this for each class name in the skin. Here CamSlider becomes a vertical slider,
    // and every other name goes to the base factory.
    QWidget *create_control(const QString &class_name, QWidget *parent) override {
        asked_classes << class_name;
        if (class_name == QLatin1String("CamSlider")) return new QSlider(Qt::Vertical, parent);
        return Window::create_control(class_name, parent);
    }
    void notify(const Notification &n) override { seen.push_back(n); }
    void on_timer(QWidget *control, int id) override {
        timers.emplace_back(control->objectName(), id);
        // Quitting the test's loop on the first timer lets TimersPerControlAndKill stop waiting
        // early.
        if (loop) loop->quit();
    }
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ensure_app();
        ASSERT_TRUE(w.create());
        // Whatever arrived during create is dropped, so the first take() holds only what a test
        // caused.
        w.seen.clear();
    }
    // (type, name, index) of what arrived since the last call.
    std::vector<std::tuple<QString, QString, int>> take() {
        std::vector<std::tuple<QString, QString, int>> out;
        for (const Notification &n : w.seen) {
            // The name of each notification must match its sender's objectName; a notification
            // with no sender, such as windowinit, must have an empty name.
            EXPECT_EQ(n.sender ? n.sender->objectName() : QString(), n.name);
            out.emplace_back(n.type, n.name, n.index);
        }
        w.seen.clear();
        return out;
    }
    RecordingWindow w;
};

using Seen = std::vector<std::tuple<QString, QString, int>>;

TEST_F(WindowTest, NotificationsReachTheWindowByName) {
    struct Case {
        const char *what;
        std::function<void()> act;
        Seen expected;
    };
    auto *items = w.find<QListWidget>("items");
    auto *edit = w.find<QLineEdit>("name_edit");
    // A radio click should give selectchanged and then click, in that order. List clicks and
    // activations are emitted directly, with the row as index. Return and focus are sent as
    // synthetic events, and showing the window more than once gives windowinit only once.
    const Case cases[] = {
        {"button", [&] { w.find<QPushButton>("ok_btn")->click(); }, {{"click", "ok_btn", -1}}},
        {"option",
         [&] { w.find<QRadioButton>("opt_a")->click(); },
         {{"selectchanged", "opt_a", 1}, {"click", "opt_a", -1}}},
        {"combo",
         [&] { w.find<QComboBox>("switch_times")->setCurrentIndex(2); },
         {{"itemselect", "switch_times", 2}}},
        {"list selection", [&] { items->setCurrentRow(1); }, {{"itemselect", "items", 1}}},
        {"list click",
         [&] { emit items->clicked(items->model()->index(0, 0)); },
         {{"itemclick", "items", 0}}},
        {"list activation",
         [&] { emit items->activated(items->model()->index(1, 0)); },
         {{"itemactivate", "items", 1}}},
        {"slider",
         [&] { w.find<QSlider>("volume")->setValue(30); },
         {{"valuechanged", "volume", 30}}},
        {"return key",
         [&] {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QCoreApplication::sendEvent(edit, &press);
         },
         {{"return", "name_edit", -1}}},
        {"focus in",
         [&] {
             QFocusEvent in(QEvent::FocusIn);
             QCoreApplication::sendEvent(edit, &in);
         },
         {{"setfocus", "name_edit", -1}}},
        {"focus out",
         [&] {
             QFocusEvent out(QEvent::FocusOut);
             QCoreApplication::sendEvent(edit, &out);
         },
         {{"killfocus", "name_edit", -1}}},
        {"window shown twice",
         [&] {
             w.show(true);
             w.show(false);
             w.show(true);
         },
         {{"windowinit", "", -1}}},
    };
    for (const Case &c : cases) {
        c.act();
        Seen got = take();
        // Focus changes from showing the window are not what this case is about.
        std::erase_if(got, [&](const auto &t) {
            return std::string(c.what) == "window shown twice" && std::get<0>(t) != "windowinit";
        });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(WindowTest, CustomClassNamesComeFromTheWindowFactory) {
    EXPECT_TRUE(w.asked_classes.contains("CamSlider"));
    EXPECT_TRUE(w.asked_classes.contains("TextList"));
    auto *custom = w.find<QSlider>("custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->orientation(), Qt::Vertical);
    EXPECT_NE(w.find<TextList>("log_list"), nullptr);
    EXPECT_EQ(w.find<QPushButton>("no_such_control"), nullptr);
    EXPECT_EQ(w.find<QPushButton>("volume"), nullptr) << "found by name but of another type";
}

TEST_F(WindowTest, UserDataAndTagFromTheSkinAndSetByCode) {
    QWidget *b = w.find("groupbtn2");
    EXPECT_EQ(user_data(b), "1");
    EXPECT_EQ(tag(b), 42);
    QWidget *ok = w.find("ok_btn");
    EXPECT_EQ(user_data(ok), "");
    EXPECT_EQ(tag(ok), 0);
    set_user_data(ok, "cam-7");
    set_tag(ok, 0x1234567890LL);
    EXPECT_EQ(user_data(ok), "cam-7");
    EXPECT_EQ(tag(ok), 0x1234567890LL);
}

TEST_F(WindowTest, ModalRunReturnsTheCloseCode) {
    // A zero-delay timer fires once show_modal's own loop is running and ends it with kCloseOk; a
    // reject from the widget gives kCloseCancel.
    QTimer::singleShot(0, &w, [&] { w.close(kCloseOk); });
    EXPECT_EQ(w.show_modal(), kCloseOk);
    QTimer::singleShot(0, &w, [&] { w.widget()->reject(); });  // Escape or the title bar
    EXPECT_EQ(w.show_modal(), kCloseCancel);
}

TEST_F(WindowTest, TimersPerControlAndKill) {
    QWidget *a = w.find("ok_btn");
    QWidget *b = w.find("volume");
    // Timer 7 on ok_btn is killed before it can fire, and the same id on volume is a separate
    // timer, so only volume entries may appear.
    w.set_timer(a, 7, 1);
    w.kill_timer(a, 7);
    w.set_timer(b, 7, 2);  // same id on another control is another timer
    QEventLoop loop;
    w.loop = &loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // If the guard is still running after the loop ends, the loop was ended by on_timer and not by
    // the 5 s limit.
    guard.start(5000);
    loop.exec();
    // Killed here so the timer does not keep firing into a window that later tests reuse.
    w.kill_timer(b, 7);
    ASSERT_TRUE(guard.isActive()) << "the timer never fired";
    ASSERT_FALSE(w.timers.empty());
    for (const auto &[name, id] : w.timers) {
        EXPECT_EQ(name, "volume");
        EXPECT_EQ(id, 7);
    }
}

TEST_F(WindowTest, PostRunsOnTheUiThread) {
    bool ran = false;
    // A call posted from another thread does not run at once; it runs when the UI thread processes
    // its events.
    std::thread([&] { w.post([&] { ran = true; }); }).join();
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST(WindowCreate, MissingOrBrokenSkinFileFails) {
    testing::ensure_app();
    Window missing(QStringLiteral("no_such.xml"));
    EXPECT_FALSE(missing.create());
    // A window whose create failed still answers show_modal, with kCloseCancel.
    EXPECT_EQ(missing.show_modal(), kCloseCancel);
    Window broken(QStringLiteral("broken.xml"));
    EXPECT_FALSE(broken.create());
}

}  // namespace
}  // namespace camvoro::ui
