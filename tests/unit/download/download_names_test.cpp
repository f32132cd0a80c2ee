/*
 * Checks how a requested installer name becomes a bare file name, and how that name becomes the
 * hidden one used for a hand-over. Cleaning keeps what follows the last slash or backslash, drops
 * characters outside the accepted set and strips dots from both ends; length and then suffix
 * decide whether the result is accepted. The two name spaces must stay apart, so hand-over names
 * are also fed back through the cleaner.
 */
#include "download_names.h"

#include <gtest/gtest.h>

#include <string>

namespace velun::core {
namespace {

// Each row fills either cleaned or error and leaves the other empty; both are compared, so a
// refusal must also return an empty name.
struct NameCase {
    std::string input;
    std::string cleaned;  // empty when refused
    std::string error;
};

TEST(SanitizeFileName, CleansOrRefusesByTheRules) {
    const std::string persian = "\xd9\x88\xd9\x84\xd9\x86";  // three Persian letters
    // A trailing separator leaves an empty last part, so "x.deb/" is refused and does not fall
    // back to "x.deb". For the length rows, 124 letters and ".exe" make exactly 128 bytes; " ()"
    // brings that to 131 before cleaning and is still accepted, while 129 bare letters report the
    // name and not the missing suffix.
    const NameCase cases[] = {
        {"../../etc/evil.AppImage", "evil.AppImage", ""},
        {"C:\\Temp\\setup.exe", "setup.exe", ""},
        {"my setup (1).exe", "mysetup1.exe", ""},
        {"...setup.deb...", "setup.deb", ""},
        {"Foo.APPIMAGE", "Foo.APPIMAGE", ""},
        {"tool_x-1.2.msi", "tool_x-1.2.msi", ""},
        {"a/b\\c/d.deb", "d.deb", ""},
        {"set" + persian + "up.deb", "setup.deb", ""},
        {"\xff\xfe"
         "x.deb",
         "x.deb", ""},
        {"x.deb\n", "x.deb", ""},
        {"x.DeB", "x.DeB", ""},
        {".exe", "", "unsupported installer kind"},
        {"Foo.AppImage.zip", "", "unsupported installer kind"},
        {"setup", "", "unsupported installer kind"},
        {"x.deb/", "", "bad installer name"},
        {"/", "", "bad installer name"},
        {"\\", "", "bad installer name"},
        {"....", "", "bad installer name"},
        {persian + persian, "", "bad installer name"},
        {"", "", "bad installer name"},
        {"  ", "", "bad installer name"},
        // The length is counted after cleaning and before the suffix test.
        {std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe", ""},
        {std::string(125, 'a') + ".exe", "", "bad installer name"},
        {std::string(129, 'a'), "", "bad installer name"},
        {std::string(124, 'a') + " ()" + ".exe", std::string(124, 'a') + ".exe", ""},
        {"." + std::string(124, 'a') + ".exe.", std::string(124, 'a') + ".exe", ""},
    };
    for (const auto& c : cases) {
        auto got = sanitize_file_name(c.input);
        EXPECT_EQ(got.name, c.cleaned) << c.input;
        EXPECT_EQ(got.error, c.error) << c.input;
    }
}

TEST(SanitizeFileName, ExactlyTheLimitIsAccepted) {
    std::string name = std::string(MAX_INSTALLER_NAME_BYTES - 4, 'b') + ".deb";
    // Pins the limit as a number, so a change to the constant shows up here.
    ASSERT_EQ(name.size(), 128u);
    EXPECT_EQ(sanitize_file_name(name).name, name);
}

TEST(HandoverName, NoCleanedNameIsEverAHandoverName) {
    // A cleaned name never begins with a dot; a hand-over name always does, so no begin can
    // produce one, not even from a hand-over name itself.
    const std::string inputs[] = {
        handover_name("x.deb", 12, 0),
        "/" + handover_name("x.deb", 12, 0),
        ".handed-1-2-x.deb",
        "..x.deb",
        " .x.deb",
        ".-x.deb",
        "\\.x.AppImage",
        "\xd9\x88.x.deb",
        "./.x.msi",
        "-.x.exe",
    };
    for (const std::string& in : inputs) {
        const InstallerName got = sanitize_file_name(in);
        // An empty name is a refusal, which is as good as a name without the dot.
        EXPECT_TRUE(got.name.empty() || got.name.front() != '.') << in << " -> " << got.name;
    }
    struct Case {
        const char* cleaned;
        unsigned long process, serial;
        const char* name;
    } cases[] = {
        {"velun-tool_1.0_amd64.deb", 4242, 0, ".handed-4242-0-velun-tool_1.0_amd64.deb"},
        {"Tool.AppImage", 1, 99, ".handed-1-99-Tool.AppImage"},
    };
    for (const auto& c : cases) {
        const std::string name = handover_name(c.cleaned, c.process, c.serial);
        EXPECT_EQ(name, c.name);
        // Cleaning must alter a hand-over name: if it came back unchanged, a page could begin a
        // download straight onto an installer's file.
        EXPECT_NE(sanitize_file_name(name).name, name) << name;
        EXPECT_TRUE(name.ends_with(c.cleaned)) << "the kind still reads off the suffix";
    }
}

}  // namespace
}  // namespace velun::core
