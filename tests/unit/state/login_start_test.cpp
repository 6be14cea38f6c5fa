// The start-at-login facility as start-up installs it and the tray uses it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/config.hpp"
#include "state/login_start.hpp"
#include "state/login_start_xdg.hpp"

namespace {

using namespace olvary;
using namespace olvary::state;
namespace fs = std::filesystem;
using Answer = std::expected<bool, std::string>;

// Each test gets a fresh directory from mkdtemp and an App whose shared Config carries a product
// name and an identifier. TearDown deletes the directory with all it contains.
class LoginStartFacility : public ::testing::Test {
protected:
    fs::path dir;
    App app;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "olvary-facility-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so tmpl holds the real name afterward. A null
        // result stops the test before dir is set or anything is written.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        auto config = std::make_shared<Config>();
        config->identity.product_name = "olvary-test";  // not the default, to see where the name comes from
        config->identity.identifier = "com.olvary.test";
        app.config = config;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The XDG entry under <dir>/conf, running `exe`.
    Facility facility(std::expected<std::string, std::string> exe) {
        // Both providers are lambdas, so a test chooses what the config directory and the
        // executable path resolve to, including an error value.
        return login_start_facility(xdg_login_entry([this] { return std::expected<fs::path, std::string>(dir / "conf"); }),
                                    {[exe] { return exe; }});
    }
};

// init installs the facility into app, and the three app-level calls then reach the XDG entry
// through it. The file checked is named olvary-test.desktop, which comes from the product name set
// in SetUp.
TEST_F(LoginStartFacility, InstalledSettingsDriveTheEntry) {
    auto facility = this->facility("/opt/my apps/olvary");
    ASSERT_TRUE(facility.init(app));

    EXPECT_EQ(is_login_start_enabled(app), Answer(false));
    ASSERT_TRUE(enable_login_start(app));
    // Named after the product name, running this executable with --hidden,
    // with the identifier as its icon.
    std::ifstream in(dir / "conf" / "autostart" / "olvary-test.desktop");
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    // The path contains a space, so it is expected in double quotes. The newlines on both sides
    // make the match cover the whole line.
    EXPECT_NE(text.str().find("\nExec=\"/opt/my apps/olvary\" --hidden\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nIcon=com.olvary.test\n"), std::string::npos) << text.str();
    EXPECT_EQ(is_login_start_enabled(app), Answer(true));
    ASSERT_TRUE(disable_login_start(app));
    EXPECT_EQ(is_login_start_enabled(app), Answer(false));
}

// The executable provider fails, so init fails and passes its message on. Afterward the query
// still fails, because nothing was installed.
TEST_F(LoginStartFacility, NoExecutablePathFailsInstallation) {
    auto facility = this->facility(std::unexpected(std::string("no /proc")));
    auto result = facility.init(app);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("no /proc"), std::string::npos);
    EXPECT_FALSE(is_login_start_enabled(app)) << "not installed";
}

// Without init on this App, each operation returns an error, and the conf directory is never
// created.
TEST_F(LoginStartFacility, OperationsBeforeInstallationFail) {
    EXPECT_FALSE(is_login_start_enabled(app));
    EXPECT_FALSE(enable_login_start(app));
    EXPECT_FALSE(disable_login_start(app));
    EXPECT_FALSE(fs::exists(dir / "conf"));
}

// init succeeds although the config directory cannot be found, so the directory is resolved at
// each operation. Each one returns the provider's message unchanged.
TEST_F(LoginStartFacility, UnknownConfigDirIsAnErrorOfEachOperation) {
    auto facility = login_start_facility(
        xdg_login_entry([] { return std::expected<fs::path, std::string>(std::unexpected(std::string("no home"))); }),
        {[] { return std::expected<std::string, std::string>("/usr/bin/olvary"); }});
    ASSERT_TRUE(facility.init(app));
    EXPECT_EQ(is_login_start_enabled(app), std::unexpected(std::string("no home")));
    EXPECT_EQ(enable_login_start(app), std::unexpected(std::string("no home")));
    EXPECT_EQ(disable_login_start(app), std::unexpected(std::string("no home")));
}

TEST(ExecutablePath, IsThisProcessBinary) {
    auto path = running_executable();
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(fs::path(*path).is_absolute());
    // fs::equivalent compares the files the two paths name, not their spelling, so a symbolic link
    // resolves to the same binary.
    EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

}  // namespace
