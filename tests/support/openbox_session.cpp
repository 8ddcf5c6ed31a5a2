#include "openbox_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

namespace netlab {
namespace {

// Only a guard against a window manager that never comes up.
constexpr auto kStartTimeout = std::chrono::seconds(60);
// The root window's property that says openbox has finished its start.
constexpr const char* kReady = "_CORVANEL_WINDOW_MANAGER_READY";

// Openbox fills in its defaults for everything left out.
constexpr const char* kConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

} // namespace

OpenboxSession::OpenboxSession(const std::string& display, XClient& client)
{
    std::string configPath;
    try {
        home_ = std::make_unique<testsupport::ScratchDir>("corvanel-openbox");
        for (const char* dir : { "config", "config/openbox", "cache", "data" })
            if (::mkdir(home_->file(dir).c_str(), 0700) != 0)
                throw std::runtime_error("cannot make " + home_->file(dir) + ": " + std::strerror(errno));
        configPath = home_->write("config/openbox/rc.xml", kConfiguration);
    } catch (const std::exception& e) {
        startError_ = e.what();
        return;
    }
    logPath_ = home_->file("openbox.log");

    ChildProcess::Options options;
    options.environment
        = { { "DISPLAY", display }, { "HOME", home_->path() }, { "XDG_CONFIG_HOME", home_->file("config") },
              { "XDG_CACHE_HOME", home_->file("cache") }, { "XDG_DATA_HOME", home_->file("data") } };
    options.outputPath = logPath_;
    // Openbox names itself on the root window early in its start, before it
    // takes the windows that exist and turns to new ones; a window mapped in
    // between is lost. It runs its start-up command once it is done: that
    // marks the root window.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string> { "openbox", "--sm-disable", "--config-file", configPath, "--startup",
            std::string("xprop -root -f ") + kReady + " 8s -set " + kReady + " yes" },
        options);
    if (!process_->started()) {
        startError_ = process_->startError();
        return;
    }
    const bool managing = client.waitUntil(
        [&] {
            return (client.windowManagerName() == "Openbox" && client.hasRootProperty(kReady)) || !process_->running();
        },
        kStartTimeout);
    if (!process_->running())
        startError_ = "openbox ended (" + process_->exitDescription() + "): " + log();
    else if (!managing)
        startError_ = "openbox did not manage the screen within 60 s: " + log();
}

OpenboxSession::~OpenboxSession()
{
    if (process_)
        process_->stop();
}

std::string OpenboxSession::log() const
{
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace netlab
