#pragma once
// A private folder for one test: stand-in engines and programs (small shell scripts that
// record how they were run), and PATH pointed at its bin folder alone, so that no real
// systemctl, pkexec or engine on the machine ever takes part.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace velun::remote::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// The NUL-terminated fields of a record.
inline std::vector<std::string> fields(const std::string& raw) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nul; (nul = raw.find('\0', start)) != std::string::npos; start = nul + 1)
        out.push_back(raw.substr(start, nul - start));
    return out;
}

class StandIns : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path_ = path ? std::optional<std::string>(path) : std::nullopt;
        const char* appdir = std::getenv("APPDIR");
        saved_appdir_ = appdir ? std::optional<std::string>(appdir) : std::nullopt;
        std::string tmpl = (fs::temp_directory_path() / "velun-remote-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        bin_ = dir_ / "bin";
        fs::create_directory(bin_);
        ASSERT_EQ(setenv("PATH", bin_.c_str(), 1), 0);
    }

    void TearDown() override {
        restore("PATH", saved_path_);
        restore("APPDIR", saved_appdir_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A script at `path` (folders made as needed) that records its arguments, APPDIR and
    // standard input under `name` in the test folder, then runs `body`.
    fs::path script(const fs::path& path, const std::string& name, const std::string& body,
                    fs::perms perms = fs::perms::owner_all) {
        fs::create_directories(path.parent_path());
        const fs::path rec = dir_ / ("record-" + name);
        write_file(path,
                   "#!/bin/sh\n"
                   "PATH=/usr/bin:/bin\n"
                   "printf '%s\\0' \"$@\" > '" +
                       rec.string() + ".args'\n" + "printf '%s' \"${APPDIR-unset}\" > '" +
                       rec.string() + ".appdir'\n" + "readlink /proc/$$/fd/0 > '" + rec.string() +
                       ".stdin'\n" + body + "\n");
        fs::permissions(path, perms);
        return path;
    }

    // A stand-in for a program looked up on PATH.
    fs::path program(const std::string& name, const std::string& body = "exit 0") {
        return script(bin_ / name, name, body);
    }

    // The arguments of the last run of `name`, or nothing when it never ran.
    std::optional<std::vector<std::string>> args_of(const std::string& name) const {
        const fs::path p = dir_ / ("record-" + name + ".args");
        if (!fs::exists(p)) return std::nullopt;
        return fields(read_file(p));
    }
    std::string appdir_of(const std::string& name) const {
        return read_file(dir_ / ("record-" + name + ".appdir"));
    }
    std::string stdin_of(const std::string& name) const {
        return read_file(dir_ / ("record-" + name + ".stdin"));
    }

    fs::path dir_;
    fs::path bin_;

  private:
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> saved_path_;
    std::optional<std::string> saved_appdir_;
};

}  // namespace velun::remote::testing
