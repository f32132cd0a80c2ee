#include "main/speech.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace velun::shell {

namespace {

constexpr const char* BACKEND = "spd-say";

// How a child's standard streams are set up. Input is always inherited.
enum class Streams {
    Inherit,      // output and error inherited
    OutputQuiet,  // output and error to the null device
};

// posix_spawn's file actions, destroyed with their owner.
class FileActions {
  public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&fa_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &fa_; }

  private:
    posix_spawn_file_actions_t fa_{};
    bool ok_ = false;
};

// posix_spawn's attributes, destroyed with their owner.
class SpawnAttr {
  public:
    SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttr() {
        if (ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

// A started child process. Its owner waits for it, unless it hands it to a background reaper.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { (void)wait(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    Child& operator=(Child&&) = delete;

    // Waits for the child to end; its wait status, or nothing when it cannot be collected.
    std::optional<int> wait() {
        if (pid_ <= 0) return std::nullopt;
        const pid_t pid = std::exchange(pid_, -1);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return std::nullopt;
        }
        return status;
    }

    // Lets the child run on and collects its exit on a detached thread, so that it never stays
    // a zombie. Why a thread: waiting for this one pid takes no other process's exit (GLib's
    // child watches keep theirs), needs no main loop (unit tests and a loop that is busy
    // still reap), avoids forking the large multithreaded GTK process for a double fork, and
    // keeps posix_spawnp's exact error for a failed start. The thread lives only as long as
    // spd-say, which returns as soon as it has handed the text to the speech server.
    void reap_in_background() && {
        if (pid_ <= 0) return;
        const pid_t pid = std::exchange(pid_, -1);
        try {
            std::thread([pid] {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread could be started: the child is collected only when the process ends.
            // Waiting here instead would block the main loop for the whole utterance.
        }
    }

  private:
    pid_t pid_;
};

// Starts argv[0] from the search path with argv as its arguments. No shell is involved: each
// entry reaches the child as one argument. Environment and working directory are inherited;
// descriptors beyond the standard streams are not. Fails with the errno of the failed start.
std::expected<Child, int> spawn(const std::vector<std::string>& args, Streams streams) {
    if (args.empty()) return std::unexpected(EINVAL);

    FileActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok()) return std::unexpected(ENOMEM);
    if (streams == Streams::OutputQuiet) {
        if (int e = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null",
                                                     O_WRONLY, 0);
            e != 0) {
            return std::unexpected(e);
        }
        if (int e = posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
            e != 0) {
            return std::unexpected(e);
        }
    }
    // The shell holds sockets and files of the web view; a helper has no business with them.
    if (int e = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
        e != 0) {
        return std::unexpected(e);
    }

    // A child starts with no blocked signals and with SIGPIPE at its default, whatever the
    // toolkit did to the shell's own thread.
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(attr.get(), &empty);
    posix_spawnattr_setsigdefault(attr.get(), &defaults);
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (int e = posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), environ);
        e != 0) {
        return std::unexpected(e);
    }
    return Child(pid);
}

// spd-say -C: cancels whatever is being spoken. Waited for; its failures do not matter.
void cancel_speech() {
    if (auto child = spawn({BACKEND, "-C"}, Streams::Inherit)) (void)child->wait();
}

// The Unicode White_Space property (PropList.txt).
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

constexpr char32_t NOT_A_SCALAR = 0xFFFFFFFF;

// Decodes the character at the start of `s` (not empty). Returns its length in bytes and
// stores its value, or NOT_A_SCALAR with length 1 when the bytes are not well-formed UTF-8.
std::size_t next_char(std::string_view s, char32_t& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return i < s.size() && byte(i) >= lo && byte(i) <= hi;
    };
    const unsigned b0 = byte(0);
    out = NOT_A_SCALAR;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        out = ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (cont(1, lo, hi) && cont(2)) {
            out = ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
            return 3;
        }
        return 1;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        if (cont(1, lo, hi) && cont(2) && cont(3)) {
            out = ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                  (byte(3) & 0x3F);
            return 4;
        }
    }
    return 1;
}

// An argument cannot hold a NUL byte: the child would see the text end there.
std::string without_nul(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\0', ' ');
    return out;
}

// The probe cache. Plain flags: only the main thread reaches them.
bool g_probed = false;
bool g_available = false;

}  // namespace

std::optional<std::string> find_speech_backend() {
    auto child = spawn({"which", BACKEND}, Streams::OutputQuiet);
    if (!child) return std::nullopt;
    const std::optional<int> status = child->wait();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return std::string(BACKEND);
}

bool tts_available() {
    if (!g_probed) {
        g_available = find_speech_backend().has_value();
        g_probed = true;
    }
    return g_available;
}

std::expected<void, std::string> tts_speak(std::string_view text, std::optional<std::string> lang,
                                           float rate) {
    if (!find_speech_backend()) return std::unexpected(std::string("no tts backend"));

    const std::string_view cut = tts_cut_text(text);
    if (tts_is_blank(cut)) return {};

    cancel_speech();

    auto child = spawn(tts_speak_argv(cut, lang, rate), Streams::OutputQuiet);
    if (!child) return std::unexpected(std::system_category().message(child.error()));
    std::move(*child).reap_in_background();
    return {};
}

void tts_stop() {
    if (find_speech_backend()) cancel_speech();
}

int tts_rate_value(float rate) {
    float r = std::isnan(rate) ? TTS_RATE_DEFAULT : rate;
    r = std::max(TTS_RATE_MIN, r);
    r = std::min(TTS_RATE_MAX, r);
    const float x = (r - 1.0f) * 100.0f;
    return static_cast<int>(std::lround(x));  // halves away from zero
}

std::string_view tts_cut_text(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
        char32_t c;
        pos += next_char(text.substr(pos), c);
    }
    return text.substr(0, pos);
}

bool tts_is_blank(std::string_view text) {
    while (!text.empty()) {
        char32_t c;
        const std::size_t len = next_char(text, c);
        if (!is_white_space(c)) return false;
        text.remove_prefix(len);
    }
    return true;
}

std::string_view tts_lang_prefix(std::string_view lang) {
    return lang.substr(0, std::min(lang.find_first_of("-_"), lang.size()));
}

std::vector<std::string> tts_speak_argv(std::string_view text,
                                        const std::optional<std::string>& lang, float rate) {
    std::vector<std::string> argv{BACKEND, "-r", std::to_string(tts_rate_value(rate))};
    if (lang) {
        argv.emplace_back("-l");
        argv.push_back(without_nul(tts_lang_prefix(*lang)));
    }
    // The end-of-options marker keeps a text that begins with "-" from being read as options.
    argv.emplace_back("--");
    argv.push_back(without_nul(text));
    return argv;
}

}  // namespace velun::shell
