/*
 * Tests how installed AppImages are listed, how downloaded packages are installed and how programs
 * are launched. The fixture points HOME at a scratch folder, so the Applications directory that
 * the catalogue works in belongs to the test. Debian installs meet a shell script named pkexec,
 * put first on PATH, that records its arguments. Launched programs are scripts too, and each
 * leaves a file behind that the test polls for, since a launch can return before its script has
 * run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "../shell/env_guard.h"
#include "catalogue.h"

namespace velun::sudrim {
namespace {

namespace fs = std::filesystem;

// A download installed from the name it was downloaded under.
std::expected<fw::Json, std::string> install_from_own_name(const std::string& path,
                                                           const std::string& kind) {
    // One path serves both as the name that decides kind and target and as the file that supplies
    // the bytes. The test with handed-over files passes two different paths instead.
    return install_package_blocking(path, kind, path);
}

// A file that cannot be opened reads as an empty string; the wait for the launched script's record
// relies on this before the record exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The suffix is matched with its exact case and taken off as often as it repeats:
// X.AppImage.AppImage becomes X, while b.appimage keeps its whole name. Trailing dots are dropped
// from a version, so a-1..2.. gives 1..2, but a piece that begins with a dot, as in App-v.5, gives
// none.
TEST(Listing, NameAndVersionFromTheFileName) {
    // The literals with escaped bytes are split before 3.1 because a hex escape takes in every hex
    // digit that follows it, and the 3 would become part of the last byte.
    struct Case {
        const char* file;
        const char* name;
        const char* version;
    } cases[] = {
        {"Tool-1.2.3.AppImage", "Tool-1.2.3", "1.2.3"},
        {"b.appimage", "b.appimage", ""},
        {"old.AppImage", "old", ""},
        {"App-2.0-beta.AppImage", "App-2.0-beta", "2.0"},
        {"App-x86_64.AppImage", "App-x86_64", "64"},
        {"App2024.AppImage", "App2024", "2024"},
        {"App-v.5.AppImage", "App-v.5", ""},
        {"X.AppImage.AppImage", "X", ""},
        {"Velun-10.0.1-1.AppImage", "Velun-10.0.1-1", "10.0.1"},
        {"a..1..2...AppImage", "a..1..2..", ""},  // its only piece begins with a dot
        {"a-1..2...AppImage", "a-1..2..", "1..2"},
        {"\xef\xbf\xbd"
         "3.1.AppImage",
         "\xef\xbf\xbd"
         "3.1",
         "3.1"},
        {".AppImage", "", ""},
        {"T.APPIMAGE", "T.APPIMAGE", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(program_name(c.file), c.name) << c.file;
        EXPECT_EQ(program_version(c.file), c.version) << c.file;
    }
}

// A scratch HOME and download folder for each test.
class Catalogue : public ::testing::Test {
  protected:
    // Applications is deliberately absent at this point: the listing test first checks the answer
    // without it, and the install tests need the installer to create it.
    void SetUp() override {
        char tmpl[] = "/tmp/sudrim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directory(root_ / "home");
        fs::create_directory(root_ / "dl");
        env_.set("HOME", (root_ / "home").string());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Opening the stream truncates, so a test can ask for the same name again after an install has
    // consumed the file.
    fs::path download(const std::string& name, const std::string& bytes) {
        fs::path p = root_ / "dl" / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path apps() const { return root_ / "home" / "Applications"; }

    EnvGuard env_;
    fs::path root_;
};

TEST_F(Catalogue, ListsAppImagesOfEveryTypeInDirectoryOrder) {
    EXPECT_EQ(list_installed_appimages_blocking(), fw::Json::array())
        << "no Applications directory";
    // A directory and a dangling link both count as installed because the name alone decides;
    // notes.txt is the entry left out.
    fs::create_directories(apps() / "old.AppImage");
    std::ofstream(apps() / "Tool-1.2.3.AppImage") << "x";
    std::ofstream(apps() / "b.appimage") << "x";
    std::ofstream(apps() / "notes.txt") << "x";
    fs::create_symlink("/nonexistent", apps() / "dangling.AppImage");
    // The byte \xff cannot occur in UTF-8, so the key and the location carry U+FFFD (\xef\xbf\xbd)
    // in its place and no longer spell the name on disk.
    std::ofstream(apps() / std::string("bad\xff.AppImage")) << "x";

    fw::Json list = list_installed_appimages_blocking();
    ASSERT_TRUE(list.is_array());
    // Directory iteration has no fixed order, so the keys are compared as a set.
    std::set<std::string> keys;
    for (const auto& p : list) {
        keys.insert(p["key"].get<std::string>());
        EXPECT_EQ(p.dump().substr(0, 7), "{\"key\":") << "keys in ascending order";
    }
    EXPECT_EQ(keys, (std::set<std::string>{"Tool-1.2.3.AppImage", "b.appimage", "old.AppImage",
                                           "dangling.AppImage", "bad\xef\xbf\xbd.AppImage"}));
    for (const auto& p : list) {
        if (p["key"] == "Tool-1.2.3.AppImage") {
            EXPECT_EQ(p, (fw::Json{{"key", "Tool-1.2.3.AppImage"},
                                   {"location", (apps() / "Tool-1.2.3.AppImage").string()},
                                   {"name", "Tool-1.2.3"},
                                   {"version", "1.2.3"}}));
        }
        if (p["key"] == "bad\xef\xbf\xbd.AppImage") {
            EXPECT_EQ(p["location"], apps().string() + "/bad\xef\xbf\xbd.AppImage");
        }
    }

    // With HOME unset, or naming a folder that cannot be listed, the answer is still an empty
    // array and not an error.
    env_.unset("HOME");
    EXPECT_EQ(list_installed_appimages_blocking(), fw::Json::array());
    env_.set("HOME", "/home/\xff");
    EXPECT_EQ(list_installed_appimages_blocking(), fw::Json::array());
}

TEST_F(Catalogue, InstallsAnAppImageWithMode0755AndDeletesTheDownload) {
    const std::string bytes(300000, 'a');
    const fs::path dl = download("Tool.AppImage", bytes);
    auto got = install_from_own_name(dl.string(), "deb");  // the path wins over the kind
    ASSERT_TRUE(got) << got.error();
    const fs::path installed = apps() / "Tool.AppImage";
    EXPECT_EQ(*got, (fw::Json{{"exit", 0}, {"path", installed.string()}}));
    // Comparing JSON values ignores the order of members, so the dumped text is checked as well.
    EXPECT_EQ(got->dump(), "{\"exit\":0,\"path\":\"" + installed.string() + "\"}");
    EXPECT_FALSE(fs::exists(dl));
    EXPECT_EQ(read_file(installed), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(installed.c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
    // clear too.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // A second install replaces the file, also one that is a link to something else.
    const fs::path elsewhere = root_ / "elsewhere";
    std::ofstream(elsewhere) << "keep";
    fs::remove(installed);
    fs::create_symlink(elsewhere, installed);
    ASSERT_TRUE(install_from_own_name(download("Tool.AppImage", "new").string(), ""));
    EXPECT_FALSE(fs::is_symlink(installed));
    EXPECT_EQ(read_file(installed), "new");
    // Had the install written through the link, this file would now hold "new"; it is the link
    // itself that gets replaced.
    EXPECT_EQ(read_file(elsewhere), "keep");
    for (const auto& e : fs::directory_iterator(apps()))
        EXPECT_EQ(e.path().filename(), "Tool.AppImage") << "no copy left behind";
}

TEST_F(Catalogue, KindAndFailures) {
    const fs::path deb_as_appimage = download("tool.deb", "d");
    // The kind makes this an AppImage despite its .deb name. In the test above a path ending in
    // .AppImage wins over the kind "deb", so either sign is enough.
    auto got = install_from_own_name(deb_as_appimage.string(), "AppImage");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["path"], (apps() / "tool.deb").string());

    for (const char* name : {"setup.exe", "setup.msi"}) {
        const fs::path dl = download(name, "x");
        EXPECT_EQ(install_from_own_name(dl.string(), "").error(), "unknown package kind");
        EXPECT_EQ(install_from_own_name(dl.string(), "appimagex").error(), "unknown package kind");
        EXPECT_TRUE(fs::exists(dl)) << "kept";
    }

    const fs::path dl = download("T.AppImage", "x");
    env_.unset("HOME");
    EXPECT_EQ(install_from_own_name(dl.string(), "").error(), "no home");
    env_.set("HOME", (root_ / "home").string());
    fs::create_directories(root_ / "dir.AppImage");
    EXPECT_EQ(install_from_own_name((root_ / "dir.AppImage").string(), "").error(),
              "the source path is neither a regular file nor a symlink to a regular file");
    EXPECT_EQ(install_from_own_name((root_ / "dl" / "missing.AppImage").string(), "").error(),
              "No such file or directory");
    // The refused install without HOME must leave the download in place, so that it can be tried
    // again.
    EXPECT_TRUE(fs::exists(dl));
}

TEST_F(Catalogue, ADebianPackageGoesToPkexecAndItsExitIsTheAnswer) {
    const fs::path bin = root_ / "bin";
    fs::create_directory(bin);
    const fs::path record = root_ / "pkexec-args";
    {
        // The inner block closes the stream before the script is used; until then its text may sit
        // in the buffer, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(bin / "pkexec");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << record.string()
               << "\nexit ${PKEXEC_EXIT:-0}\n";
    }
    fs::permissions(bin / "pkexec", fs::perms(0755));
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");

    struct Case {
        const char* exit_env;
        int exit;
    } cases[] = {{"0", 0}, {"126", 126}, {"100", 100}};
    for (const auto& c : cases) {
        env_.set("PKEXEC_EXIT", c.exit_env);
        // The upper-case .DEB must still be recognised as a Debian package, as the kind is empty.
        const fs::path dl = download("Tool_1.0_amd64.DEB", "deb");
        auto got = install_from_own_name(dl.string(), "");
        ASSERT_TRUE(got) << got.error();
        // A non-zero exit such as 126 is a successful result holding that number. An error is
        // returned only when pkexec cannot be started, as with the PATH set below, and then the
        // download is kept.
        EXPECT_EQ(*got, (fw::Json{{"exit", c.exit}}));
        EXPECT_EQ(read_file(record), "apt-get\ninstall\n-y\n" + dl.string() + "\n");
        EXPECT_FALSE(fs::exists(dl)) << "deleted whatever the exit";
    }

    env_.set("PATH", (root_ / "nowhere").string());
    const fs::path dl = download("x.deb", "deb");
    EXPECT_EQ(install_from_own_name(dl.string(), "").error(), "No such file or directory");
    EXPECT_TRUE(fs::exists(dl));
}

TEST_F(Catalogue, TheDownloadNamesTheProgramAndTheHandedOverFileGivesTheBytes) {
    const fs::path bin = root_ / "bin";
    fs::create_directory(bin);
    const fs::path record = root_ / "pkexec-args";
    {
        std::ofstream script(bin / "pkexec");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << record.string() << "\n";
    }
    fs::permissions(bin / "pkexec", fs::perms(0755));
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");

    struct Case {
        const char* download;
        const char* kind;
        const char* installed;  // in Applications; null for the package tool or a refusal
        const char* error;      // null on success
        bool file_stays;
    } cases[] = {
        {"Tool.AppImage", "", "Tool.AppImage", nullptr, false},
        {"tool.deb", "AppImage", "tool.deb", nullptr, false},
        {"Tool_1.0_amd64.deb", "", nullptr, nullptr, false},
        {"setup.exe", "", nullptr, "unknown package kind", true},
    };
    for (const auto& c : cases) {
        // Clears the previous row's record, so a stale one cannot pass for this row's pkexec run.
        fs::remove(record);
        const fs::path dl = root_ / "dl" / c.download;
        // The file's content is the download's name, which lets the check on the installed file
        // prove where the bytes came from. Nothing is ever created at dl itself.
        const fs::path file = download(std::string(".handed-1-0-") + c.download, c.download);
        auto got = install_package_blocking(dl.string(), c.kind, file);
        if (c.error) {
            EXPECT_EQ(got.error(), c.error) << c.download;
        } else {
            ASSERT_TRUE(got) << c.download << ": " << got.error();
        }
        if (c.installed) {
            EXPECT_EQ((*got)["path"], (apps() / c.installed).string());
            EXPECT_EQ(read_file(apps() / c.installed), c.download);
        } else if (!c.error) {
            EXPECT_EQ(read_file(record), "apt-get\ninstall\n-y\n" + file.string() + "\n");
        }
        EXPECT_EQ(fs::exists(file), c.file_stays) << c.download;
        EXPECT_FALSE(fs::exists(dl)) << "nothing is made under the download's name";
        fs::remove(file);
    }
}

TEST_F(Catalogue, LaunchChecksTheProductWordAndTheFileThenLetsItGo) {
    const fs::path dir = root_ / "Velun";
    fs::create_directory(dir);
    const fs::path marker = root_ / "launched";
    const fs::path program = dir / "tool";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\ntouch " << marker.string() << "\n";
    }
    fs::permissions(program, fs::perms(0755));

    // Two quotes in front and one behind: surrounding quotes are removed even when they do not
    // pair up.
    EXPECT_TRUE(launch_program("\"\"" + program.string() + "\""));
    for (int i = 0; i < 200 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));

    EXPECT_EQ(launch_program("/usr/bin/true").error(), "not a Velun program");
    // The word is looked for without regard to case and before the file is: this path passes the
    // first check and fails the second, while /usr/bin/true exists and fails the first.
    EXPECT_EQ(launch_program("/no/such/VELUN/tool").error(), "not installed");
    EXPECT_EQ(launch_program("/no/such/\xd9\x88\xd9\x84\xd9\x86").error(), "not installed");
    EXPECT_EQ(launch_program("\"\"").error(), "not a Velun program");
    EXPECT_EQ(launch_program(dir.string()).error(), "Permission denied");  // a directory
}

// The word is judged in what the path names, and what starts is the path with its "." and ".."
// parts folded by its text: a folder that names the product and is then left through ".."
// proves nothing, and a link on the way is followed only where the folded path has it.
TEST_F(Catalogue, LaunchJudgesAndStartsThePathWithDotsFolded) {
    const fs::path velun = root_ / "velun-sudrim";
    const fs::path other = root_ / "other";
    fs::create_directory(velun);
    fs::create_directory(other);
    const fs::path ran = root_ / "ran";
    auto program = [&](const fs::path& p) {
        std::ofstream script(p);
        // The script appends the path it was started by, so the record shows which file ran and a
        // second start would add a second line.
        script << "#!/bin/sh\necho \"$0\" >> " << ran.string() << "\n";
        script.close();
        fs::permissions(p, fs::perms(0755));
    };
    program(other / "tool");
    program(velun / "tool");
    // The text passes through velun-sudrim, but folding ".." leaves other/tool under the scratch
    // root, where no part has the word.
    const std::string up = velun.string() + "/../other/tool";
    for (const std::string& tricked :
         {up, "\"" + up + "\"", velun.string() + "/./.././other/./tool",
          velun.string() + "//..//other/tool", (root_ / "VELUN/../other/tool").string(),
          (root_ / "\xd9\x88\xd9\x84\xd9\x86/../other/tool").string()})
        EXPECT_EQ(launch_program(tricked).error(), "not a Velun program") << tricked;
    // No file has a NUL in its path; the system would read only the text before it.
    EXPECT_EQ(launch_program((velun / "tool").string() + std::string(1, '\0') + "/x").error(),
              "not installed");

    // A link into a folder without the word: the folded path starts the Velun program, where the
    // system would have walked from the link's target.
    fs::create_directory_symlink(other, velun / "link");
    // Folding the text turns velun-sudrim/link/../tool into velun-sudrim/tool. The system would
    // follow link to other, step up to the scratch root and look for a tool there, where none
    // exists.
    ASSERT_TRUE(launch_program(velun.string() + "/link/../tool"));
    for (int i = 0; i < 200 && read_file(ran).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(ran), (velun / "tool").string() + "\n");
}

// A name without a slash is the file that was checked, in the working folder, never a program
// of that name found on PATH.
TEST_F(Catalogue, ALaunchWithoutASlashStartsTheCheckedFile) {
    const fs::path here = root_ / "cwd";
    const fs::path bin = root_ / "bin";
    fs::create_directory(here);
    fs::create_directory(bin);
    for (const auto& [folder, mark] : {std::pair{here, "here"}, std::pair{bin, "path"}}) {
        std::ofstream script(folder / "velun-tool");
        script << "#!/bin/sh\necho " << mark << " > " << (root_ / "which").string() << "\n";
        script.close();
        fs::permissions(folder / "velun-tool", fs::perms(0755));
    }
    // The script in bin would be the one found by a PATH search, and it writes "path" instead of
    // "here".
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");
    const fs::path before = fs::current_path();
    fs::current_path(here);
    auto got = launch_program("velun-tool");
    // The working folder belongs to the whole process, so it is restored before the assertion,
    // which would leave the test at once on failure.
    fs::current_path(before);
    ASSERT_TRUE(got) << got.error();
    for (int i = 0; i < 200 && !fs::exists(root_ / "which"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the output file before echo writes to it, so its existence alone does not
    // mean that the text is there yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(root_ / "which"), "here\n");
}

}  // namespace
}  // namespace velun::sudrim
