#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "temp_dir.h"

namespace velun::signin::testing {

// A real Secret Service for the tests: a private D-Bus session bus (with no service files,
// so nothing is started behind the test's back) and gnome-keyring's secrets component with
// an unlocked login keyring in a scratch home. Sets DBUS_SESSION_BUS_ADDRESS for this
// process, so it must start before libsecret is first used.
class SecretServiceSession {
  public:
    SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;
    ~SecretServiceSession();

    // Stops or restarts only the keyring daemon; the bus stays. libsecret's cached service
    // is dropped either way, so the next call sees the new state.
    void stop_keyring();
    void start_keyring();

    [[nodiscard]] const std::string& bus_address() const { return address_; }

  private:
    TempDir root_;
    std::string address_;
    pid_t bus_pid_ = -1;
    pid_t keyring_pid_ = -1;
};

// The session of the running test binary (made by its main).
SecretServiceSession& secret_service_session();
void start_secret_service_session();
void end_secret_service_session();

// Keyring stopped for one scope (a test of the "no-vault" paths), restarted at its end.
class KeyringStopped {
  public:
    KeyringStopped() { secret_service_session().stop_keyring(); }
    KeyringStopped(const KeyringStopped&) = delete;
    KeyringStopped& operator=(const KeyringStopped&) = delete;
    ~KeyringStopped() { secret_service_session().start_keyring(); }
};

}  // namespace velun::signin::testing
