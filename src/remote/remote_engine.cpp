#include "remote_engine.h"

#include <system_error>

#include "base/utf8.h"
#include "child_process.h"
#include "json_reader.h"
#include "start_address.h"

namespace velun::remote {

namespace fs = std::filesystem;

Setting shipped_setting() {
    return Setting{core::DEFAULT_START_URL, engine_candidates(), ENGINE_TIME_LIMIT,
                   SERVICE_TIME_LIMIT};
}

bool is_remote_desktop_build(std::string_view start_url) {
    return start_url.find(BUILD_MARK) != std::string_view::npos;
}

std::vector<fs::path> engine_candidates() {
    std::vector<fs::path> paths;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) paths.push_back(exe.parent_path() / ENGINE_DIR / ENGINE_FILE);
    paths.emplace_back(ENGINE_OPT_PATH);
    paths.emplace_back(ENGINE_USR_PATH);
    return paths;
}

std::optional<fs::path> find_engine_binary(const std::vector<fs::path>& candidates) {
    for (const fs::path& p : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> run_engine_capture(const fs::path& engine,
                                                           std::string_view argument,
                                                           std::chrono::milliseconds limit) {
    core::CaptureOptions options;
    options.time_limit = limit;
    options.env = {{"APPDIR", engine.parent_path().string()}};
    auto run = core::run_capture({engine.string(), std::string(argument)}, options);
    if (!run) return std::unexpected(run.error());
    return std::string(base::utf8::trim_unicode_space(base::utf8::make_valid(run->out)));
}

bool password_acceptable(std::string_view password) {
    if (password.size() > RD_PASSWORD_MAX_BYTES) return false;
    if (password.find_first_of(std::string_view("\"'\0", 3)) != std::string_view::npos)
        return false;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < password.size(); ++chars)
        pos += base::utf8::decode_front(password.substr(pos)).length;
    return chars >= RD_PASSWORD_MIN_CHARS;
}

fw::Json engine_info_from_output(std::string_view output) {
    std::string_view object_line = "{}";
    for (std::size_t start = 0; start <= output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::utf8::trim_unicode_space(line);
        if (line.starts_with('{')) {
            object_line = line;
            break;
        }
        start = end + 1;
    }
    std::optional<fw::Json> parsed = fw::read_json(object_line);
    fw::Json info = parsed && parsed->is_object() ? std::move(*parsed) : fw::Json::object();
    info["installed"] = true;
    const auto service = info.find("service");
    const bool service_on = service != info.end() && service->is_boolean() && service->get<bool>();
    if (!service_on) info["id"] = nullptr;
    return info;
}

Done rd_start(const Setting& s) {
    if (!is_remote_desktop_build(s.start_url)) return std::unexpected(std::string(NOT_THIS_APP));
    auto child = core::spawn({"systemctl", "--user", "start", std::string(ENGINE_SERVICE)},
                             core::Streams::Inherit);
    if (!child) return std::unexpected(std::system_category().message(child.error()));
    if (child->wait_for(s.service_limit) == core::Child::WaitEnd::TimedOut) {
        child->kill();
        (void)child->wait();
        return std::unexpected(std::string("timed out"));
    }
    return {};
}

Done rd_set_password(const Setting& s, const std::string& password) {
    if (!is_remote_desktop_build(s.start_url)) return std::unexpected(std::string(NOT_THIS_APP));
    if (!password_acceptable(password)) return std::unexpected(std::string("bad password"));
    const auto engine = find_engine_binary(s.engine_paths);
    if (!engine) return std::unexpected(std::string("engine not installed"));
    // The password is a program argument because that is the engine's interface.
    auto child =
        core::spawn({"pkexec", engine->string(), "--password", password}, core::Streams::Inherit);
    if (!child) return std::unexpected(std::system_category().message(child.error()));
    (void)child->wait();
    return {};
}

Done rd_new_password(const Setting& s) {
    if (!is_remote_desktop_build(s.start_url)) return std::unexpected(std::string(NOT_THIS_APP));
    const auto engine = find_engine_binary(s.engine_paths);
    if (!engine) return std::unexpected(std::string("engine not installed"));
    auto run = run_engine_capture(*engine, "--velun-new-password", s.engine_limit);
    if (!run) return std::unexpected(run.error());
    return {};
}

std::expected<fw::Json, std::string> rd_info(const Setting& s) {
    if (!is_remote_desktop_build(s.start_url)) return std::unexpected(std::string(NOT_THIS_APP));
    const auto engine = find_engine_binary(s.engine_paths);
    if (!engine) return fw::Json{{"installed", false}};
    auto run = run_engine_capture(*engine, "--velun-info", s.engine_limit);
    if (!run) return std::unexpected(run.error());
    return engine_info_from_output(*run);
}

}  // namespace velun::remote
