/*
 * Builds a private D-Bus bus and a gnome-keyring daemon in a scratch directory and keeps them as
 * one process-wide session. The bus must answer before the keyring starts on it, and starting or
 * stopping the keyring returns only after the bus shows the change in who owns the secrets name. A
 * wait that passes 20 seconds aborts the test binary.
 */
#include "secret_service.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "process.h"

namespace velun::signin::testing {
namespace {

using namespace std::chrono_literals;

bool name_has_owner(const std::string& address, const char* name) {
    GError* error = nullptr;
    // This is a connection of its own rather than GLib's shared one, so each poll asks the bus
    // afresh and the address need not be in the environment yet. While the daemon is still
    // starting, a failure here just means false.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &error);
    bool owned = false;
    if (reply) {
        gboolean b = FALSE;
        g_variant_get(reply, "(b)", &b);
        owned = b;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

bool bus_answers(const std::string& address) {
    // The bus daemon owns this name itself, so true means it accepts connections and replies.
    return name_has_owner(address, "org.freedesktop.DBus");
}

template <typename Pred>
void wait_until(Pred pred, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "test fixture: %s did not happen in time\n", what);
            std::abort();
        }
        std::this_thread::sleep_for(20ms);
    }
}

SecretServiceSession* g_session = nullptr;

}  // namespace

SecretServiceSession::SecretServiceSession() {
    const auto root = root_.path();
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    const std::string socket = (root / "bus").string();
    {
        std::ofstream conf(root / "bus.conf");
        conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n  <type>session</type>\n"
             << "  <listen>unix:path=" << socket << "</listen>\n"
             << "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n</busconfig>\n";
    }
    address_ = "unix:path=" + socket;
    // --nofork keeps the daemon in the spawned process, so bus_pid_ is the pid to stop later.
    bus_pid_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + (root / "bus.conf").string()});
    wait_until([&] { return bus_answers(address_); }, "the D-Bus session bus start");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    start_keyring();
}

SecretServiceSession::~SecretServiceSession() {
    // The cached service goes first and the bus last, as the other two depend on it. root_ is
    // destroyed after this body, when both daemons have been stopped.
    secret_service_disconnect();
    stop_process(keyring_pid_);
    stop_process(bus_pid_);
}

void SecretServiceSession::start_keyring() {
    const auto root = root_.path();
    // The password goes in on standard input for --unlock, and every restart uses the same one
    // with the same home, so the login keyring can be opened again. The home and data paths keep
    // the daemon away from the user's own keyrings.
    keyring_pid_ = spawn(
        {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        {"HOME=" + (root / "home").string(),
         "XDG_DATA_HOME=" + (root / "home" / ".local" / "share").string(),
         "XDG_RUNTIME_DIR=" + (root / "run").string(), "DBUS_SESSION_BUS_ADDRESS=" + address_},
        std::string("test-keyring-password"));
    wait_until([&] { return name_has_owner(address_, "org.freedesktop.secrets"); },
               "the keyring start");
    secret_service_disconnect();
}

void SecretServiceSession::stop_keyring() {
    stop_process(keyring_pid_);
    // Cleared so that the destructor or a second stop does not signal a pid that the system may
    // have given to another process.
    keyring_pid_ = -1;
    wait_until([&] { return !name_has_owner(address_, "org.freedesktop.secrets"); },
               "the keyring stop");
    secret_service_disconnect();
}

void SecretServiceSession::lock_keyring() {
    GError* error = nullptr;
    // The collection list is filled only when the service is asked to load it; without that flag
    // there would be nothing to lock.
    SecretService* service =
        secret_service_get_sync(static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION |
                                                                SECRET_SERVICE_LOAD_COLLECTIONS),
                                nullptr, &error);
    if (!service) {
        std::fprintf(stderr, "test fixture: no secret service to lock: %s\n",
                     error ? error->message : "?");
        std::abort();
    }
    GList* collections = secret_service_get_collections(service);
    const gint locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    // The call returns how many objects were locked. Zero is an error too, since tests would then
    // run with an open keyring.
    if (locked <= 0 || error) {
        std::fprintf(stderr, "test fixture: the keyring could not be locked: %s\n",
                     error ? error->message : "nothing locked");
        std::abort();
    }
    // Drop the cached service, whose collection proxies still remember the old state.
    secret_service_disconnect();
}

SecretServiceSession& secret_service_session() {
    if (!g_session) std::abort();
    return *g_session;
}

void start_secret_service_session() { g_session = new SecretServiceSession(); }

void end_secret_service_session() {
    // The explicit delete runs the destructor before main returns, which stops both daemons;
    // nothing else frees the session.
    delete g_session;
    g_session = nullptr;
}

}  // namespace velun::signin::testing
