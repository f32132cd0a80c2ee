#include "update_commands.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app.h"
#include "args.h"
#include "base/unique_fd.h"
#include "child_process.h"
#include "download_names.h"
#include "download_slot.h"
#include "download_transfer.h"
#include "events.h"
#include "main_thread.h"

namespace velun::update {
namespace {

core::UpdateSlot* update_slot() { return fw::app_handle().state<core::UpdateSlot>(); }

constexpr char NO_SLOT[] = "the update slot is not registered";

void emit_update_progress(const UpdateProgress& p) {
    fw::emit_text(UPDATE_PROGRESS_EVENT, update_progress_text(p));
}

// Sleeps, then asks the event loop to end with status 0; when the loop is already gone, ends
// the process itself.
void update_exit_thread() {
    std::this_thread::sleep_for(UPDATE_EXIT_DELAY);
    if (!fw::post_to_main([] { fw::app_handle().exit(0); })) {
        std::fflush(nullptr);
        std::exit(0);
    }
}

void start_update_exit_thread() {
    try {
        std::thread(update_exit_thread).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to start the update exit thread: %s\n", e.what());
        std::abort();
    }
}

// Mode 0755 for the regular file at `path`, never through a link; a failure is ignored.
void make_executable(const std::filesystem::path& path) {
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(fd.get(), 0755);
}

std::expected<std::string, std::string> install_update(core::UpdateSlot& s) {
    // The installer gets a copy under a name that no begin or chunk reaches; the slot keeps its
    // download, so a failed start can be tried again.
    auto copy = core::copy_download(s.mu, s.slot);
    if (!copy) return std::unexpected(copy.error());
    switch (
        core::check_download(core::size_on_disk(copy->path()), copy->total(), copy->received())) {
        case core::DownloadCheck::Incomplete:
            return std::unexpected(std::string(core::INCOMPLETE_DOWNLOAD));
        case core::DownloadCheck::SizeMismatch:
            return std::unexpected(std::string("size mismatch"));
        case core::DownloadCheck::Complete:
            break;
    }

    const std::string name = core::ascii_lower(copy->download().filename().native());
    const std::string& file = copy->path().native();
    std::vector<std::string> argv;
    if (name.ends_with(".exe") || name.ends_with(".msi")) {
        argv = {file, "/S", "/UPDATE", "/R"};
    } else if (name.ends_with(".appimage")) {
        // The download stays for another install, executable as the update it is; the copy is
        // what runs. A failure leaves the start to answer.
        make_executable(copy->download());
        make_executable(copy->path());
        argv = {file};
    } else {
        argv = {"xdg-open", file};
    }
    auto child = core::spawn(argv, core::Streams::OutputQuiet);
    if (!child)
        return std::unexpected("Failed to start installer: " +
                               std::system_category().message(child.error()));
    std::move(*child).reap_in_background();
    // The installer, or the program xdg-open hands it to, reads the file after the shell has
    // ended, so it stays.
    copy->keep();
    start_update_exit_thread();
    return core::path_text(copy->download());
}

}  // namespace

std::string update_progress_text(const UpdateProgress& p) {
    // Written by hand: the JSON writer orders keys by name, and the page reads them in this order.
    return "{\"received\":" + std::to_string(p.received) + ",\"total\":" + std::to_string(p.total) +
           ",\"percent\":" + std::to_string(p.percent) + "}";
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) noexcept {
    if (total == 0) return -1;
    double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return p > 100.0 ? 100 : static_cast<std::int32_t>(p);
}

// Every command takes all of its parameters, in order, before it checks or does anything.

void cmd_update_begin(fw::Request& r) {
    auto* s = update_slot();
    if (!s) return r.responder.reject(NO_SLOT);
    auto filename = fw::args::required_string(r, "filename");
    if (!filename) return r.responder.reject(filename.error());
    auto total = fw::args::optional_u64(r, "total");
    if (!total) return r.responder.reject(total.error());
    core::answer(r, core::begin_download(s->mu, s->slot, core::UPDATE_DOWNLOAD_DIR, *filename,
                                         total->value_or(0)));
}

void cmd_update_chunk(fw::Request& r) {
    auto* s = update_slot();
    if (!s) return r.responder.reject(NO_SLOT);
    auto data = fw::args::required_string(r, "data");
    if (!data) return r.responder.reject(data.error());
    auto progress = core::append_chunk(s->mu, s->slot, *data);
    if (!progress) return r.responder.reject(progress.error());
    emit_update_progress(
        {progress->received, progress->total, update_percent(progress->received, progress->total)});
    r.responder.resolve(progress->received);
}

void cmd_update_install(fw::Request& r) {
    auto* s = update_slot();
    if (!s) return r.responder.reject(NO_SLOT);
    core::answer(r, install_update(*s));
}

}  // namespace velun::update
