// The couch controls in the real program, driven with keys under Xvfb and openbox: the quick
// menu's volume row against a private sound server, the way out through the quick menu, and the
// controller welcome flow against a mock BlueZ (or none) on a private system bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gfx/imgutil.h"
#include "integration/harness.h"
#include "support/private_services.h"

namespace {

using namespace std::chrono_literals;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A launcher in a 1280 x 720 window (full screen would only slow the X server down), with its own
// home and data folders, the given configuration and a profile that signs in by itself, waiting
// on its boot splash.
class CouchRun {
public:
    CouchRun(const std::string& config, std::map<std::string, std::string> env) : x_(true) {
        const std::string data = data_.path() + "/data";
        std::filesystem::create_directories(data);
        write_text(data + "/config.json", config);
        // A profile that signs in by itself, so the splash leads to Home rather than the create form.
        add_automatic_profile(data);
        launcher_ = std::make_unique<LauncherProcess>(&x_, home_.path(), data, std::move(env));
        ready_ = launcher_->wait_for_log("paint #2 page Splash");
        data_dir_ = data;
    }
    bool ready() const { return ready_; }
    LauncherProcess& launcher() { return *launcher_; }
    const XServer& x() const { return x_; }
    std::string config() const { return read_text(data_dir_ + "/config.json"); }
    void shot(const std::string& name) { launcher_->screenshot(artifact_dir() + "/" + name); }

private:
    TempDir home_, data_;
    XServer x_;
    std::unique_ptr<LauncherProcess> launcher_;
    std::string data_dir_;
    bool ready_ = false;
};

// How many pixels of the picture are within `tolerance` of the colour in every channel: the
// welcome page's radio disc shows the radio's state in its own colour.
size_t pixels_like(const RgbaImage& picture, int r, int g, int b, int tolerance) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4)
        n += std::abs(picture.pixels[i] - r) <= tolerance && std::abs(picture.pixels[i + 1] - g) <= tolerance &&
             std::abs(picture.pixels[i + 2] - b) <= tolerance;
    return n;
}
bool shows_radio_off(const RgbaImage& p) { return pixels_like(p, 0xff, 0x5d, 0x73, 12) > 100; }
bool shows_radio_on(const RgbaImage& p) { return pixels_like(p, 0x34, 0xd2, 0x7b, 12) > 100; }

const std::string kNoWelcome = "{\"controller_welcome\": false, \"fullscreen\": false}\n";
// The settings as they come, but windowed.
const std::string kWindowed = "{\"fullscreen\": false}\n";

TEST(Couch, QuickMenuVolumeReachesTheSoundServer) {
    if (!pulseaudio_available()) GTEST_SKIP() << "pulseaudio or pactl is missing";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());
    ASSERT_EQ(pulse.pactl({"set-sink-volume", "@DEFAULT_SINK@", "47%"}), 0);
    ASSERT_EQ(pulse.pactl({"set-sink-mute", "@DEFAULT_SINK@", "0"}), 0);

    CouchRun run(kNoWelcome, {{"PULSE_SERVER", pulse.server()}});
    ASSERT_TRUE(run.ready()) << run.launcher().stderr_text();
    run.launcher().send_keys({"space", "q", "Down", "Down", "Right"});
    EXPECT_TRUE(wait_for([&] { return pulse.sink_percent() == 50; }, kPatience)) << pulse.sink_percent();
    run.shot("couch_quick_menu_volume.png");
    run.launcher().send_keys({"Return"});
    EXPECT_TRUE(wait_for([&] { return pulse.sink_muted(); }, kPatience));
    EXPECT_EQ(pulse.sink_percent(), 50);
    run.shot("couch_quick_menu_muted.png");
}

TEST(Couch, ExitThroughTheQuickMenu) {
    if (!pulseaudio_available()) GTEST_SKIP() << "pulseaudio or pactl is missing";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());
    CouchRun run(kNoWelcome, {{"PULSE_SERVER", pulse.server()}});
    ASSERT_TRUE(run.ready()) << run.launcher().stderr_text();
    // Up from the first item wraps to "Exit URVO"; its question starts on Cancel.
    run.launcher().send_keys({"space", "q", "Up", "Return"});
    run.shot("couch_exit_question.png");
    run.launcher().send_keys({"Left", "Return"});
    auto result = run.launcher().wait();
    ASSERT_TRUE(result) << "still running\n" << run.launcher().log();
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_NE(run.launcher().log().find("---- URVO closed ----"), std::string::npos);
}

TEST(Couch, WelcomeFlowSwitchesBluetoothOn) {
    if (!dbusmock_available()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing";
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    ASSERT_TRUE(bus.start_template("bluez5", "org.bluez", "bluez.log")) << read_text(bus.path("bluez5.out"));
    ASSERT_TRUE(add_bluez_radio(bus, "hci0", false));
    ASSERT_TRUE(add_bluez_paired_device(bus, "hci0", "11:22:33:44:55:66", "  Xbox Wireless Controller  "));
    auto list_calls = [&] { return count_of(read_text(bus.path("bluez.log")), "GetManagedObjects"); };

    CouchRun run(kWindowed, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(run.ready()) << run.launcher().stderr_text();
    // The flow opens on its first page, the Xbox card selected; Enter chooses it.
    run.launcher().send_keys({"space"});
    run.shot("couch_welcome_choose.png");
    run.launcher().send_keys({"Return"});
    ASSERT_TRUE(wait_for([&] { return list_calls() >= 1; }, kPatience)) << run.launcher().log();
    // Once the page shows the radio off, "Turn Bluetooth on" is the first option.
    ASSERT_TRUE(wait_for_picture(run.x(), shows_radio_off, artifact_dir() + "/couch_welcome_radio_off.png"))
        << run.launcher().log() << read_text(bus.path("bluez.log"));
    run.launcher().send_keys({"Return"});
    EXPECT_TRUE(wait_for([&] { return bluez_radio_powered(bus, "hci0"); }, kPatience))
        << read_text(bus.path("bluez.log"));
    EXPECT_TRUE(wait_for_picture(run.x(), shows_radio_on, artifact_dir() + "/couch_welcome_radio_on.png"));
}

TEST(Couch, WelcomeFlowWithoutBlueZ) {
    if (!dbusmock_available()) GTEST_SKIP() << "dbus-daemon is missing";
    PrivateBus bus;  // a system bus with nobody offering BlueZ on it
    ASSERT_TRUE(bus.ready());
    CouchRun run(kWindowed, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(run.ready()) << run.launcher().stderr_text();
    run.launcher().send_keys({"space"});
    const std::string line = "WARNING Bluetooth: could not list the radios (";
    ASSERT_TRUE(run.launcher().wait_for_log(line)) << run.launcher().log();
    // The first page checks once; re-checks belong to the radio pages, every 2.5 s: a second
    // check would have come by now.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(count_of(run.launcher().log(), line), 1u) << run.launcher().log();
    run.shot("couch_welcome_no_bluez.png");

    run.launcher().send_keys({"Down", "Down", "Down", "Return"});
    EXPECT_TRUE(wait_for([&] { return run.config().find("\"controller_welcome\": false") != std::string::npos; }, kPatience))
        << run.config();
}

}  // namespace
