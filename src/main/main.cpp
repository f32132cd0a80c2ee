// velun-calendar: the Velun calendar panel as a desktop program.

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "app_context.h"
#include "dispatcher.h"
#include "setup.h"
#include "signin_options.h"
#include "startup.h"

namespace {

using velun::config::AppContext;

struct ContextJob {
    velun::config::EmbeddedPages pages;
    std::optional<AppContext> result;
};

void* context_thread_main(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    job->result = velun::config::build_app_context(std::move(job->pages));
    return nullptr;
}

// Builds the context on a thread with a large stack and waits for it at once.
AppContext build_context_on_thread() {
    ContextJob job{velun::config::embedded_pages(), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, context_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::abort();
    }
    pthread_join(tid, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "building the application context failed\n");
        std::abort();
    }
    return std::move(*job.result);
}

// A page's argument of mebibytes is copied on whichever thread takes it (the bridge, a worker, a
// blocking job) and freed after its answer. With glibc's sliding threshold the first such free
// raises the size that goes to mmap to that argument's size, and the trim threshold to twice
// that; from then on every big argument comes from the taking thread's arena, and each arena
// keeps up to the trim threshold of freed memory at its top, which malloc_trim never returns
// for arenas other than the main one. Storms of big arguments thus left hundreds of MiB held
// for good. A fixed threshold sends every block of 128 KiB or more to mmap and back to the
// system on its free, and arenas give their free tops back past the default trim threshold.
void bound_allocator_retention() noexcept {
    constexpr int MMAP_THRESHOLD = 128 * 1024;
    (void)mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
}

[[noreturn]] void app_main(int argc, char** argv) {
    bound_allocator_retention();
    AppContext context = build_context_on_thread();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    if (auto option = velun::signin::find_signin_option({argv, static_cast<std::size_t>(argc)}))
        velun::signin::run_signin_option(*option);  // does not return

    velun::shell::apply_webkit_env_defaults();
    velun::core::set_start_url(velun::shell::choose_start_url(args));
    args.clear();

    velun::shell::StartupCaptures captures{velun::shell::window_title_for_locale(),
                                           &velun::core::start_url()};

    auto app = fw::App::build(velun::config::framework_config(std::move(context)),
                              velun::shell::command_dispatcher,
                              [captures = std::move(captures)](fw::AppHandle& handle) mutable {
                                  return velun::shell::setup_app(std::move(captures), handle);
                              });
    if (!app) {
        std::fprintf(stderr, "error while running velun desktop shell: %s\n", app.error().c_str());
        std::abort();
    }
    app->run();
}

}  // namespace

int main(int argc, char** argv) { app_main(argc, argv); }
