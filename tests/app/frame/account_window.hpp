// tests/app/frame/account_window.hpp
// A whole window against a relay on loopback, with the session files in a
// temporary folder, nothing handed to the opener and no keyring.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "tests/app/agent/relay/relay_fixture.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app::test {

class AccountWindow : public qov::test::RelayTest {
protected:
    AccountWindow() {
        relay.on("GET", "/health", {.status = 204});
        env.set("QOV_DISABLE_EXTERNAL_OPEN", "1");
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        w.frames(2);
        w.app.update_check.reset();
        w.app.update_status.kind = update::UpdateStatus::Kind::UpToDate;
        w.app.last_update_check.reset();
    }
    // Frames until `done` holds, with real time passing for the workers.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return w.frames_until(done, limit);
    }
    Window w;
};

} // namespace qov::app::test
