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
    // Locks the keyring's collections. This test session has no prompter, so nothing can
    // unlock them again short of restarting the daemon (which unlocks the login keyring).
    void lock_keyring();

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

// Keyring locked for one scope, with no way to unlock it; unlocked again at its end.
class KeyringLocked {
  public:
    KeyringLocked() { secret_service_session().lock_keyring(); }
    KeyringLocked(const KeyringLocked&) = delete;
    KeyringLocked& operator=(const KeyringLocked&) = delete;
    ~KeyringLocked() {
        secret_service_session().stop_keyring();
        secret_service_session().start_keyring();
    }
};

// The two ways a store can be out of reach that the sign-in must treat alike.
enum class KeyringAway { Stopped, Locked };

inline const char* keyring_away_name(KeyringAway away) {
    return away == KeyringAway::Stopped ? "stopped" : "locked";
}

// Runs `body` while the keyring is stopped, or locked beyond unlocking.
template <typename Body>
void while_keyring_away(KeyringAway away, Body&& body) {
    if (away == KeyringAway::Stopped) {
        KeyringStopped stopped;
        body();
    } else {
        KeyringLocked locked;
        body();
    }
}

}  // namespace velun::signin::testing
