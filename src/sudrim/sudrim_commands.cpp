#include "sudrim_commands.h"

#include <unistd.h>

#include <exception>
#include <expected>
#include <string>
#include <type_traits>

#include "app.h"
#include "args.h"
#include "catalogue.h"
#include "download_slot.h"
#include "download_transfer.h"
#include "tasks.h"

namespace velun::sudrim {
namespace {

constexpr char NO_SLOT[] = "the catalogue slot is not registered";

core::SudrimSlot* sudrim_slot() { return fw::app_handle().state<core::SudrimSlot>(); }

// Runs `job` on the blocking pool and waits; a job that could not be joined is its text.
template <typename F>
auto run_blocking(F job) -> std::expected<std::invoke_result_t<F>, std::string> {
    try {
        return fw::spawn_blocking(std::move(job)).get();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace

// Every command takes all of its parameters, in order, before it checks or does anything.

void cmd_sudrim_begin(fw::Request& r) {
    auto* s = sudrim_slot();
    if (!s) return r.responder.reject(NO_SLOT);
    auto filename = fw::args::required_string(r, "filename");
    if (!filename) return r.responder.reject(filename.error());
    auto total = fw::args::optional_u64(r, "total");
    if (!total) return r.responder.reject(total.error());
    core::answer(r, core::begin_download(s->mu, s->slot, core::SUDRIM_DOWNLOAD_DIR, *filename,
                                         total->value_or(0)));
}

void cmd_sudrim_chunk(fw::Request& r) {
    auto* s = sudrim_slot();
    if (!s) return r.responder.reject(NO_SLOT);
    auto data = fw::args::take_string(r, "data");
    if (!data) return r.responder.reject(data.error());
    auto progress = core::append_chunk(s->mu, s->slot, *data);
    if (!progress) return r.responder.reject(progress.error());
    r.responder.resolve(progress->received);
}

void cmd_sudrim_cancel(fw::Request& r) {
    if (auto* s = sudrim_slot()) core::cancel_download(s->mu, s->slot);
    r.responder.resolve(nullptr);
}

void cmd_sudrim_install(fw::Request& r) {
    auto* s = sudrim_slot();
    if (!s) return r.responder.reject(NO_SLOT);
    auto kind = fw::args::optional_string(r, "kind");
    if (!kind) return r.responder.reject(kind.error());

    const core::DownloadSlot d = core::take_slot(s->mu, s->slot);
    if (!d.path) return r.responder.reject(std::string(core::NO_DOWNLOAD));
    const auto size = core::size_on_disk(*d.path);
    if (!size || *size == 0 || *size != d.received || (d.total > 0 && d.total != d.received)) {
        (void)::unlink(d.path->c_str());
        return r.responder.reject("incomplete download");
    }
    auto result = run_blocking([path = d.path->native(), k = kind->value_or("")] {
        return install_package_blocking(path, k);
    });
    if (!result) return r.responder.reject(result.error());
    core::answer(r, *result);
}

void cmd_sudrim_installed(fw::Request& r) {
    auto list = run_blocking([] { return list_installed_appimages_blocking(); });
    core::answer(r, list);
}

void cmd_sudrim_launch(fw::Request& r) {
    auto path = fw::args::required_string(r, "path");
    if (!path) return r.responder.reject(path.error());
    core::answer(r, launch_program(*path));
}

}  // namespace velun::sudrim
