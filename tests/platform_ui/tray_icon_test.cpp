// The notification-area icon on a private session bus, seen by a test notification-area host
// and a test notification server; and the log-only stand-in where no host can be reached.
#include "platform/ui/tray_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/ui/tray_pixmap.h"
#include "platform/window.h"
#include "support/dbus_test_bus.h"
#include "support/png_writer.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Clock;
using testing_support::DbusTestBus;
using testing_support::MsSince;
using testing_support::ScopedEnv;
using testing_support::TestNotificationServer;
using testing_support::TestWatcher;
using testing_support::TrayItemSeen;
using testing_support::TrayMenuEntrySeen;

// Handed to the icon as callbackMessage. Every click and balloon end that the tests wait for comes
// back as this message, with wParam 0 and the event in lParam.
constexpr UINT kCallback = 2725;
// Command ids for the menu entries. A click on an entry comes back as WM_COMMAND with the id in
// wParam and 0 in lParam. The hostile-peer case passes 32773 as a string, which is kExit.
constexpr int kShow = 32775, kExit = 32773;

// A 2x1 icon: opaque red, then blue at half alpha.
std::string TwoPixelIcon() {
    // The bytes are R, G, B, A per pixel. The host must see them reordered as A, R, G, B:
    // 255,255,0,0 then 128,0,0,255.
    return testing_support::EncodeRgbaPng(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
}

// A window of the test thread that records what is posted to it, and the icon's log.
class TrayOwner {
public:
    // The handler reads hwnd_ through this only when a message is dispatched, so messages handled
    // after CreateWindow returns carry the real handle. It answers every message with 0.
    TrayOwner() {
        hwnd_ = CreateWindow("TrayTest", "", [this](HWND, UINT msg, WPARAM w, LPARAM l) {
            received_.push_back({hwnd_, msg, w, l});
            return LRESULT{0};
        });
    }
    // In every test the icon is a local declared after its owner, or lives in the test body, so it
    // is destroyed before this window.
    ~TrayOwner() { DestroyWindow(hwnd_); }

    // The default tooltip also becomes the item's title and tooltip title on the bus. The tests
    // read it back as both.
    TraySetup Setup(std::string tooltip = "Talvora Online") {
        TraySetup setup;
        setup.window = hwnd_;
        setup.callbackMessage = kCallback;
        setup.iconPng = TwoPixelIcon();
        setup.tooltip = std::move(tooltip);
        // Includes the process id, so ids from concurrent test processes differ; the first test
        // compares it exactly.
        setup.id = "launcher_" + std::to_string(CurrentProcessId());
        // The icon keeps a lambda that points at this, so the TrayOwner must stay in place and
        // outlive the icon.
        setup.log = [this](std::string_view line) { log_.emplace_back(line); };
        return setup;
    }

    // Handles the window's messages until one (msg, w, l) arrived, at most timeoutMs.
    bool WaitFor(UINT msg, WPARAM w, LPARAM l, int timeoutMs = 3000) {
        // The deadline is checked only after a full pump and search. A message already queued is
        // therefore found even with timeoutMs 0.
        const Clock::time_point start = Clock::now();
        for (;;) {
            Pump();
            const auto it = std::find_if(received_.begin(), received_.end(), [&](const Message& m) {
                return m.message == msg && m.wParam == w && m.lParam == l;
            });
            if (it != received_.end()) {
                // Only the first match is taken. Waiting twice for the same event needs two
                // arrivals, and non-matching messages stay for Within.
                received_.erase(it);
                return true;
            }
            if (MsSince(start) > timeoutMs) return false;
            SleepMs(1);
        }
    }

    // The messages that arrive within ms (and were not taken by WaitFor).
    std::vector<Message> Within(int ms) {
        const Clock::time_point start = Clock::now();
        // Polls every 5 ms, so the window keeps handling messages while the test waits.
        while (MsSince(start) < ms) {
            Pump();
            SleepMs(5);
        }
        // A last pump catches what arrived during the final sleep. The exchange then empties
        // received_, so each call returns only messages not returned before.
        Pump();
        return std::exchange(received_, {});
    }

    bool Logged(const std::string& prefix) const {
        // rfind from position 0 can only match at the start, so this is a starts-with test on each
        // log line.
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    const std::vector<std::string>& log() const { return log_; }

private:
    // Drains everything pending. Each dispatch runs the constructor's handler, which appends to
    // received_.
    void Pump() {
        Message msg;
        while (PeekMessage(msg)) DispatchMessage(msg);
    }

    HWND hwnd_ = 0;
    std::vector<Message> received_;
    std::vector<std::string> log_;
};

// Whether the process used at most a tenth of the CPU for ms while the test thread slept.
bool IdleFor(int ms) {
    // std::clock counts CPU time of the whole process, including the icon's bus thread, not wall
    // time.
    const std::clock_t before = std::clock();
    SleepMs(ms);
    // Multiplying before dividing avoids integer truncation. For ms 300 the limit is 0.03 s of
    // CPU, which is 30000 ticks when CLOCKS_PER_SEC is 1000000.
    return std::clock() - before < CLOCKS_PER_SEC * ms / 1000 / 10;
}

// Builds the icon's log as one text for failure messages, one line per entry.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// A private session bus with a notification-area host and a notification server on it.
class TrayIconTest : public ::testing::Test {
protected:
    // bus_ is declared before address_, so the bus exists when its address goes into
    // DBUS_SESSION_BUS_ADDRESS. That happens before any CreateTrayIcon reads it. The host and the
    // notification server are held by pointer so a test can reset them to take them off the bus.
    TrayIconTest()
        : address_("DBUS_SESSION_BUS_ADDRESS", bus_.Address()),
          watcher_(std::make_unique<TestWatcher>(bus_.Address())),
          notifications_(std::make_unique<TestNotificationServer>(bus_.Address())) {}

    // A failed start of the bus, host or server stops the test here, before its body uses them.
    void SetUp() override {
        ASSERT_TRUE(bus_.ok()) << bus_.error();
        ASSERT_TRUE(watcher_->ok()) << watcher_->error();
        ASSERT_TRUE(notifications_->ok()) << notifications_->error();
    }

    // Creates the icon, shows it and gives the service name the host saw.
    std::string AddIcon(std::unique_ptr<ITrayIcon>& icon) {
        // With a host on the bus the StatusNotifierItem backend must be chosen. The icon is
        // returned through the reference so the caller keeps it alive.
        icon = CreateTrayIcon(owner_.Setup());
        EXPECT_EQ(icon->BackendName(), "StatusNotifierItem") << Joined(owner_.log());
        EXPECT_TRUE(icon->Add()) << Joined(owner_.log());
        const std::vector<std::string> items = watcher_->WaitForItems(1);
        // Gives an empty name if no item registered in time. Later calls with that name then fail
        // their assertions instead of reading past the end.
        return items.empty() ? "" : items.front();
    }

    DbusTestBus bus_;
    ScopedEnv address_;
    std::unique_ptr<TestWatcher> watcher_;
    std::unique_ptr<TestNotificationServer> notifications_;
    // Declared last, so it is destroyed first, after the test body's icon but before the host,
    // server and bus.
    TrayOwner owner_;
};

TEST_F(TrayIconTest, TheHostSeesTheItemWithTitleTooltipAndIcon) {
    std::unique_ptr<ITrayIcon> icon;
    const std::string service = AddIcon(icon);
    // The service name must start with the fixed prefix, the process id and a dash; anything may
    // follow.
    EXPECT_EQ(
        service.rfind("org.kde.StatusNotifierItem-" + std::to_string(CurrentProcessId()) + "-", 0),
        0u)
        << service;
    EXPECT_TRUE(owner_.Logged("tray: StatusNotifierItem on the session bus"));
    EXPECT_TRUE(owner_.Logged("tray: icon shown as " + service)) << Joined(owner_.log());

    TrayItemSeen item;
    std::string error;
    ASSERT_TRUE(watcher_->ReadItem(service, &item, &error)) << error;
    EXPECT_EQ(item.id, "launcher_" + std::to_string(CurrentProcessId()));
    EXPECT_EQ(item.category, "ApplicationStatus");
    EXPECT_EQ(item.title, "Talvora Online");
    EXPECT_EQ(item.status, "Active");
    EXPECT_EQ(item.menu, "/MenuBar");
    EXPECT_FALSE(item.itemIsMenu);
    EXPECT_EQ(item.toolTipTitle, "Talvora Online");

    // The icon at its own size, ARGB with each pixel as the bytes A, R, G, B; then the sizes
    // hosts draw, the aspect kept.
    ASSERT_FALSE(item.pixmaps.empty());
    // The first pixmap is the PNG at its own 2x1 size, converted from RGBA to the A, R, G, B byte
    // order.
    EXPECT_EQ(item.pixmaps[0].width, 2);
    EXPECT_EQ(item.pixmaps[0].height, 1);
    EXPECT_EQ(item.pixmaps[0].argb, (std::vector<std::uint8_t>{255, 255, 0, 0, 128, 0, 0, 255}));
    std::vector<std::pair<int, int>> sizes;
    for (const auto& pixmap : item.pixmaps) {
        sizes.emplace_back(pixmap.width, pixmap.height);
        EXPECT_EQ(pixmap.argb.size(), std::size_t(pixmap.width) * pixmap.height * 4);
    }
    // After the native size come widths 16, 22, 32 and 48, each with half the height, because the
    // source is twice as wide as tall.
    EXPECT_EQ(sizes,
              (std::vector<std::pair<int, int>>{{2, 1}, {16, 8}, {22, 11}, {32, 16}, {48, 24}}));

    // Changing the tooltip emits NewToolTip and updates only the tooltip title; the item title
    // keeps the setup's tooltip.
    icon->SetTooltip("Talvora Online - downloading");
    EXPECT_TRUE(watcher_->WaitForSignal("NewToolTip", 1));
    ASSERT_TRUE(watcher_->ReadItem(service, &item, &error)) << error;
    EXPECT_EQ(item.toolTipTitle, "Talvora Online - downloading");
    EXPECT_EQ(item.title, "Talvora Online");
}

TEST_F(TrayIconTest, ActivatingTheItemPostsALeftClick) {
    std::unique_ptr<ITrayIcon> icon;
    const std::string service = AddIcon(icon);
    std::string error;
    // The host's Activate call must turn into the owner's callback message with
    // kTrayLeftButtonDown in lParam.
    ASSERT_TRUE(watcher_->Activate(service, &error)) << error;
    EXPECT_TRUE(owner_.WaitFor(kCallback, 0, kTrayLeftButtonDown));
}

TEST_F(TrayIconTest, TheMenuShowsItsEntriesAndPostsTheClickedCommand) {
    std::unique_ptr<ITrayIcon> icon;
    const std::string service = AddIcon(icon);
    // An entry with id 0 and an empty label is a separator.
    icon->SetMenu({{kShow, "Hide"}, {0, ""}, {kExit, "Exit"}});

    std::vector<TrayMenuEntrySeen> entries;
    std::uint32_t revision = 0;
    std::string error;
    ASSERT_TRUE(watcher_->ReadMenu(service, &entries, &revision, &error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (TrayMenuEntrySeen{kShow, "Hide", ""}));
    EXPECT_EQ(entries[1].type, "separator");
    EXPECT_EQ(entries[1].label, "");
    // Id 0 belongs to the menu root, so the separator gets some other id on the bus.
    EXPECT_NE(entries[1].id, 0) << "the root's id";
    EXPECT_EQ(entries[2], (TrayMenuEntrySeen{kExit, "Exit", ""}));

    ASSERT_TRUE(watcher_->ClickMenu(service, kExit, &error)) << error;
    EXPECT_TRUE(owner_.WaitFor(WM_COMMAND, kExit, 0));
    // A separator does nothing; an id the menu does not have is refused.
    EXPECT_TRUE(watcher_->ClickMenu(service, entries[1].id, &error)) << error;
    // 4242 is no entry's id, so the call fails and its error names InvalidArgs.
    EXPECT_FALSE(watcher_->ClickMenu(service, 4242, &error));
    EXPECT_NE(error.find("InvalidArgs"), std::string::npos) << error;
    // Neither the separator click nor the refused id may have posted anything.
    EXPECT_TRUE(owner_.Within(100).empty());

    icon->SetMenu({{kShow, "Show"}, {0, ""}, {kExit, "Exit"}});
    EXPECT_TRUE(watcher_->WaitForSignal("LayoutUpdated", 2));  // the first SetMenu's and this
    std::uint32_t newRevision = 0;
    ASSERT_TRUE(watcher_->ReadMenu(service, &entries, &newRevision, &error)) << error;
    // Each SetMenu raises the layout revision, so the host can tell the second layout is newer.
    EXPECT_GT(newRevision, revision);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "Show");
    ASSERT_TRUE(watcher_->ClickMenu(service, kShow, &error)) << error;
    EXPECT_TRUE(owner_.WaitFor(WM_COMMAND, kShow, 0));
}

TEST_F(TrayIconTest, TheBalloonIsANotificationWhoseEndIsPosted) {
    std::unique_ptr<ITrayIcon> icon;
    AddIcon(icon);
    const std::string text =
        "New version of game client downloaded successfully.\nChanges will be available on next "
        "launch.";
    ASSERT_TRUE(icon->ShowBalloon("Talvora Online", text)) << Joined(owner_.log());
    auto seen = notifications_->WaitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].app, "Talvora Online");
    EXPECT_EQ(seen[0].summary, "Talvora Online");
    EXPECT_EQ(seen[0].body, text);
    // The notification carries one action, "default" with the label Open, which lets InvokeDefault
    // below count as a balloon click.
    EXPECT_EQ(seen[0].actions, (std::vector<std::string>{"default", "Open"}));
    // The log line holds the notification id and then the title, a dash and the body; only the
    // body's first words are checked.
    EXPECT_TRUE(owner_.Logged("tray: balloon shown as notification " + std::to_string(seen[0].id) +
                              ": Talvora Online - New version"))
        << Joined(owner_.log());

    notifications_->Dismiss(seen[0].id);
    // Dismissing the notification closes it on the server, and that close reaches the owner as
    // kTrayBalloonTimeout.
    EXPECT_TRUE(owner_.WaitFor(kCallback, 0, kTrayBalloonTimeout));

    ASSERT_TRUE(icon->ShowBalloon("Talvora Online", text));
    seen = notifications_->WaitForNotifications(2);
    ASSERT_EQ(seen.size(), 2u);
    // After the first balloon has closed, the next one is a new notification rather than a
    // replacement of the old id.
    EXPECT_EQ(seen[1].replacesId, 0u) << "the first one was closed";
    notifications_->InvokeDefault(seen[1].id);
    EXPECT_TRUE(owner_.WaitFor(kCallback, 0, kTrayBalloonClick));
}

TEST_F(TrayIconTest, RemoveTakesTheItemOffTheBusAndClosesTheBalloonSilently) {
    std::unique_ptr<ITrayIcon> icon;
    const std::string service = AddIcon(icon);
    ASSERT_TRUE(icon->ShowBalloon("Talvora Online", "done"));
    const auto seen = notifications_->WaitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);

    // Remove takes the service off the bus and closes the open balloon. The server's closing
    // signal is then not passed on as a balloon event.
    icon->Remove();
    EXPECT_TRUE(watcher_->WaitForItemGone(service));
    EXPECT_EQ(notifications_->WaitForClientCloses(1), std::vector<std::uint32_t>{seen[0].id});
    EXPECT_TRUE(owner_.Logged("tray: icon removed"));
    // The server answers the close with NotificationClosed; the owner asked for it, so no
    // event follows.
    EXPECT_TRUE(owner_.Within(200).empty());

    // Shown again, under the same name.
    EXPECT_TRUE(icon->Add());
    // Add after Remove registers again under the same service name.
    EXPECT_EQ(watcher_->WaitForItems(1), std::vector<std::string>{service});
}

TEST_F(TrayIconTest, AHostThatGoesAndComesFindsTheItemAgain) {
    std::unique_ptr<ITrayIcon> icon;
    const std::string service = AddIcon(icon);
    // The host leaves the bus; the tooltip and menu change while no host is present.
    watcher_.reset();
    icon->SetTooltip("still here");
    icon->SetMenu({{kExit, "Exit"}});

    watcher_ = std::make_unique<TestWatcher>(bus_.Address());
    ASSERT_TRUE(watcher_->ok()) << watcher_->error();
    // A new host finds the item again under the same name, and reads the tooltip set while no host
    // was there.
    EXPECT_EQ(watcher_->WaitForItems(1), std::vector<std::string>{service});
    TrayItemSeen item;
    std::string error;
    ASSERT_TRUE(watcher_->ReadItem(service, &item, &error)) << error;
    EXPECT_EQ(item.toolTipTitle, "still here");
}

TEST_F(TrayIconTest, WithoutANotificationServerTheBalloonCountsAsClosed) {
    // No server holds the notifications name, so Notify fails with ServiceUnknown.
    notifications_.reset();
    std::unique_ptr<ITrayIcon> icon;
    AddIcon(icon);
    EXPECT_FALSE(icon->ShowBalloon("Talvora Online", "done"));
    EXPECT_TRUE(
        owner_.Logged("tray: balloon not shown - Notify of org.freedesktop.Notifications failed: "
                      "org.freedesktop.DBus.Error.ServiceUnknown"))
        << Joined(owner_.log());
    // Even the failed balloon ends with kTrayBalloonTimeout, so the owner still sees an end for
    // every ShowBalloon.
    EXPECT_TRUE(owner_.WaitFor(kCallback, 0, kTrayBalloonTimeout));
}

TEST_F(TrayIconTest, AHostilePeerGetsErrorsAndPostsNothing) {
    std::unique_ptr<ITrayIcon> icon;
    const std::string service = AddIcon(icon);
    icon->SetMenu({{kShow, "Show"}, {0, ""}, {kExit, "Exit"}});
    ASSERT_TRUE(icon->ShowBalloon("Talvora Online", "done"));
    const auto seen = notifications_->WaitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);

    struct Case {
        const char* path;
        const char* interface;
        const char* member;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", {"1", "2"}},
        {"/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", {}},
        {"/MenuBar", "com.canonical.dbusmenu", "Event", {"32773", "clicked", "x", "0"}},
        {"/MenuBar", "com.canonical.dbusmenu", "EventGroup", {"32773"}},
        {"/MenuBar", "com.canonical.dbusmenu", "GetLayout", {"0", "-1"}},
        {"/MenuBar", "com.canonical.dbusmenu", "AboutToShow", {"0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // Every call passes only string arguments, which do not fit these methods. Each must be
        // refused with InvalidArgs and post nothing.
        EXPECT_EQ(watcher_->CallWithStrings(service, c.path, c.interface, c.member, c.args),
                  "org.freedesktop.DBus.Error.InvalidArgs");
    }
    // NotificationClosed for our balloon from a peer that is not its server, and from the
    // server for a balloon that is not ours.
    watcher_->ForgeNotificationClosed(seen[0].id);
    // An id the icon never got is ignored as well.
    notifications_->Dismiss(seen[0].id + 100);
    EXPECT_TRUE(owner_.Within(200).empty());

    // The real end still arrives.
    notifications_->Dismiss(seen[0].id);
    EXPECT_TRUE(owner_.WaitFor(kCallback, 0, kTrayBalloonTimeout));
}

TEST(TrayIconBusGoneTest, TheIconOutlivesItsBus) {
    auto bus = std::make_unique<DbusTestBus>();
    ASSERT_TRUE(bus->ok()) << bus->error();
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus->Address());
    auto watcher = std::make_unique<TestWatcher>(bus->Address());
    ASSERT_TRUE(watcher->ok()) << watcher->error();
    TrayOwner owner;
    const auto icon = CreateTrayIcon(owner.Setup());
    ASSERT_TRUE(icon->Add()) << Joined(owner.log());
    ASSERT_EQ(watcher->WaitForItems(1).size(), 1u);
    // While connected, the bus thread must not spin; it may use at most a tenth of a CPU.
    EXPECT_TRUE(IdleFor(300)) << "the bus thread polls";

    watcher.reset();
    bus.reset();
    // After the bus is destroyed, the thread must still not spin on the dead connection.
    EXPECT_TRUE(IdleFor(300)) << "the bus thread polls the closed connection";
    // Nothing waits for the bus that is gone: the balloon counts as closed at once.
    const Clock::time_point start = Clock::now();
    icon->SetTooltip("no bus");
    icon->SetMenu({{kExit, "Exit"}});
    EXPECT_FALSE(icon->ShowBalloon("Talvora Online", "done"));
    EXPECT_TRUE(owner.WaitFor(kCallback, 0, kTrayBalloonTimeout));
    icon->Remove();
    // All calls after the bus is gone, including the posted balloon end, must finish within a
    // second without waiting on the bus.
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_TRUE(owner.Logged("tray: balloon not shown - ")) << Joined(owner.log());
}

// With no usable session bus or no host, CreateTrayIcon picks the log-only backend. Its first log
// line gives the reason, and each call after that logs one line.
TEST(TrayIconLogOnlyTest, WithoutAHostTheIconOnlyLogs) {
    DbusTestBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    struct Case {
        const char* what;
        std::string address;
        std::string reason;
    };
    const Case cases[] = {
        {"no session bus", "",
         "tray: log only - no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"},
        {"a bus nobody serves", "unix:path=/nonexistent/bus",
         "tray: log only - cannot connect to the session bus at unix:path=/nonexistent/bus: "},
        {"a bus without a host", bus.Address(),
         "tray: log only - no notification-area host (org.kde.StatusNotifierWatcher) on the "
         "session bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        TrayOwner owner;
        const auto icon = CreateTrayIcon(owner.Setup());
        EXPECT_EQ(icon->BackendName(), "log only");
        ASSERT_FALSE(owner.log().empty());
        // Only the reason's start is compared, because the connect-failure case appends a message
        // after the colon.
        EXPECT_EQ(owner.log()[0].rfind(c.reason, 0), 0u) << owner.log()[0];

        EXPECT_TRUE(icon->Add());
        icon->SetTooltip("Talvora Online");
        icon->SetMenu({{kShow, "Show"}, {0, ""}, {kExit, "Exit"}});
        // In log-only mode ShowBalloon reports success, and the newline in the body is logged as a
        // space.
        EXPECT_TRUE(icon->ShowBalloon("Talvora Online", "downloaded.\nNext launch."));
        // The log-only balloon is also ended with kTrayBalloonTimeout.
        EXPECT_TRUE(owner.WaitFor(kCallback, 0, kTrayBalloonTimeout));
        icon->Remove();
        // The menu is logged as "| id label" per entry, with a separator as "| -".
        EXPECT_EQ(std::vector<std::string>(owner.log().begin() + 1, owner.log().end()),
                  (std::vector<std::string>{
                      "tray: icon shown (log only): Talvora Online",
                      "tray: tooltip (log only): Talvora Online",
                      "tray: menu (log only): | 32775 Show | - | 32773 Exit",
                      "tray: balloon (log only): Talvora Online - downloaded. Next launch.",
                      "tray: icon removed (log only)",
                  }));
    }
}

TEST(TrayPixmapTest, ScalingWeighsColoursByAlpha) {
    // Opaque red and fully transparent green in a checkerboard: every 2x2 block of the 96-pixel
    // icon becomes one half-transparent red pixel at 48, with no green in it.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            const bool red = (x + y) % 2 == 0;
            rgba.insert(rgba.end(), {std::uint8_t(red ? 255 : 0), std::uint8_t(red ? 0 : 255), 0,
                                     std::uint8_t(red ? 255 : 0)});
        }
    }
    std::string error;
    const auto pixmaps = MakeTrayPixmaps(testing_support::EncodeRgbaPng(96, 96, rgba), &error);
    // The native 96x96 size plus widths 16, 22, 32 and 48 make five pixmaps, and the last is 48
    // wide.
    ASSERT_EQ(pixmaps.size(), 5u) << error;
    const TrayPixmap& small = pixmaps.back();
    ASSERT_EQ(small.width, 48);
    // Each 2x2 block holds two opaque reds and two transparent greens. Alpha is (255+255+0+0)/4,
    // which gives 127 after rounding down. Red weighted by alpha is 255 and green is 0; a plain
    // average would give 127 for both.
    EXPECT_EQ(std::vector<std::uint8_t>(small.argb.begin(), small.argb.begin() + 4),
              (std::vector<std::uint8_t>{127, 255, 0, 0}));

    // Bytes that are not a PNG give no pixmaps and an error that mentions no PNG.
    EXPECT_TRUE(MakeTrayPixmaps("not a png", &error).empty());
    EXPECT_NE(error.find("no PNG"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
