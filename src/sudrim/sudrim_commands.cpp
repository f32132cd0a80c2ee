#include "sudrim_commands.h"

#include <unistd.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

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

// Runs `job` on the blocking pool and answers from its end, so the task's worker is free
// while the job copies files or waits for the package tool and its consent prompt.
using JobResult = std::expected<fw::Json, std::string>;

void answer_from_blocking(const fw::Responder& responder, std::function<JobResult()> job) {
    fw::spawn_blocking_then<JobResult>(std::move(job), [responder](fw::JobEnd<JobResult> end) {
        // A job without a result is the pool's text; the job's own failure is its text.
        if (!end) return responder.reject(end.error());
        if (!*end) return responder.reject(end->error());
        responder.resolve(std::move(**end));
    });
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

    // From here on the file has a name that no begin, chunk or cancel reaches.
    auto taken = core::take_download(s->mu, s->slot);
    if (!taken) return r.responder.reject(taken.error());
    if (core::check_download(core::size_on_disk(taken->path()), taken->total(),
                             taken->received()) != core::DownloadCheck::Complete) {
        taken->discard();
        return r.responder.reject(std::string(core::INCOMPLETE_DOWNLOAD));
    }
    // A job that never runs puts the download back as it drops its closure.
    auto file = std::make_shared<core::HandedOverFile>(std::move(*taken));
    answer_from_blocking(r.responder, [file, k = kind->value_or("")] {
        // The job's own: it ends before the answer, however the job ends, and puts back under
        // its own name what no installer had.
        const core::HandedOverFile handed(std::move(*file));
        return install_package_blocking(handed.download().native(), k, handed.path());
    });
}

void cmd_sudrim_installed(fw::Request& r) {
    answer_from_blocking(r.responder,
                         [] { return JobResult(list_installed_appimages_blocking()); });
}

void cmd_sudrim_launch(fw::Request& r) {
    auto path = fw::args::required_string(r, "path");
    if (!path) return r.responder.reject(path.error());
    core::answer(r, launch_program(*path));
}

}  // namespace velun::sudrim
