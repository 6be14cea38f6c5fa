// Where the window module may come from, and what start-up does with a web
// profile folder that is already there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/path_trust.hpp"

namespace olvary {
namespace {

// The running user's uid and another user's uid; 0 is root.
constexpr unsigned kUser = 1000;
constexpr unsigned kOther = 1001;

// Each helper builds one PathEntry from a path, its kind, its owner uid and its permission bits.
PathEntry dir(std::string path, unsigned uid, unsigned mode) { return {std::move(path), EntryKind::Directory, uid, mode}; }
PathEntry file(std::string path, unsigned uid, unsigned mode) { return {std::move(path), EntryKind::File, uid, mode}; }

// /, /usr, /usr/lib, the module's folder, the module: a packaged layout.
std::vector<PathEntry> installed() {
    // Every step is owned by root and has no group or other write bit, so this chain is accepted
    // for any user.
    return {dir("/", 0, 0755), dir("/usr", 0, 0755), dir("/usr/lib", 0, 0755), dir("/usr/lib/olvary", 0, 0755),
            file("/usr/lib/olvary/olvary-gtk.so", 0, 0644)};
}

// trusted_module_path walks the chain from / to the module and stops at the first step that fails.
// Each step must be owned by root or the running user and must carry no group or other write bit.
// The kind is checked before owner and mode, so a symlink owned by root with mode 0777 is refused
// for being a link. The reason names the failing step's path, and an ownership refusal adds the
// owner's uid.
TEST(TrustedModulePath, OnlyRootAndTheUserCanChangeAnyStep) {
    struct Case {
        const char* name;
        std::vector<PathEntry> chain;
        std::string refused;  // empty: accepted; else the start of the reason
    };
    // Mode 0664 carries the group write bit 020 and 0646 the other write bit 002; either refuses
    // the step. A sticky folder such as 01777 is accepted when root or the user owns it, and its
    // next step is checked like any other. The sticky bit 01000 exempts only folders, so a module
    // with 01666 is still refused.
    const std::vector<Case> cases = {
        {"installed by root", installed(), ""},
        {"the user's own build tree",
         {dir("/", 0, 0755), dir("/home", 0, 0755), dir("/home/ann", kUser, 0700), dir("/home/ann/b", kUser, 0755),
          file("/home/ann/b/olvary-gtk.so", kUser, 0755)},
         ""},
        {"module of another user",
         {dir("/", 0, 0755), dir("/opt", 0, 0755), file("/opt/olvary-gtk.so", kOther, 0644)},
         "/opt/olvary-gtk.so belongs to another user (uid 1001)"},
        {"folder of another user",
         {dir("/", 0, 0755), dir("/opt", kOther, 0755), file("/opt/olvary-gtk.so", kUser, 0644)},
         "/opt belongs to another user (uid 1001)"},
        {"module writable by the group",
         {dir("/", 0, 0755), dir("/opt", 0, 0755), file("/opt/olvary-gtk.so", 0, 0664)},
         "/opt/olvary-gtk.so can be changed by other users"},
        {"module writable by all",
         {dir("/", 0, 0755), dir("/opt", 0, 0755), file("/opt/olvary-gtk.so", 0, 0646)},
         "/opt/olvary-gtk.so can be changed by other users"},
        {"folder writable by the group",
         {dir("/", 0, 0755), dir("/opt", 0, 0775), file("/opt/olvary-gtk.so", 0, 0644)},
         "/opt can be changed by other users"},
        {"folder writable by all, no sticky bit",
         {dir("/", 0, 0755), dir("/scratch", 0, 0777), dir("/scratch/b", kUser, 0755),
          file("/scratch/b/olvary-gtk.so", kUser, 0644)},
         "/scratch can be changed by other users"},
        // As /tmp: nobody else can move the user's own folder away.
        {"sticky folder, the next step is the user's",
         {dir("/", 0, 0755), dir("/tmp", 0, 01777), dir("/tmp/b", kUser, 0755), file("/tmp/b/olvary-gtk.so", kUser, 0644)},
         ""},
        {"sticky folder, the module right in it is the user's",
         {dir("/", 0, 0755), dir("/tmp", 0, 01777), file("/tmp/olvary-gtk.so", kUser, 0644)}, ""},
        {"sticky folder, the next step planted by another user",
         {dir("/", 0, 0755), dir("/tmp", 0, 01777), dir("/tmp/lib", kOther, 0755),
          file("/tmp/lib/olvary-gtk.so", kUser, 0644)},
         "/tmp/lib belongs to another user (uid 1001)"},
        {"sticky folder owned by another user (who may remove anything in it)",
         {dir("/", 0, 0755), dir("/shared", kOther, 01777), dir("/shared/b", kUser, 0755),
          file("/shared/b/olvary-gtk.so", kUser, 0644)},
         "/shared belongs to another user (uid 1001)"},
        {"a sticky bit does not help a file",
         {dir("/", 0, 0755), dir("/opt", 0, 0755), file("/opt/olvary-gtk.so", 0, 01666)},
         "/opt/olvary-gtk.so can be changed by other users"},
        {"a symlink on the way",
         {dir("/", 0, 0755), {"/opt", EntryKind::Symlink, 0, 0777}, file("/opt/olvary-gtk.so", 0, 0644)},
         "/opt is a symbolic link"},
        {"the module is a symlink",
         {dir("/", 0, 0755), dir("/opt", 0, 0755), {"/opt/olvary-gtk.so", EntryKind::Symlink, 0, 0777}},
         "/opt/olvary-gtk.so is a symbolic link"},
        {"the module is a folder",
         {dir("/", 0, 0755), dir("/opt", 0, 0755), dir("/opt/olvary-gtk.so", 0, 0755)},
         "/opt/olvary-gtk.so is not a regular file"},
        {"a file on the way",
         {dir("/", 0, 0755), file("/opt", 0, 0755), file("/opt/olvary-gtk.so", 0, 0644)}, "/opt is not a folder"},
        {"a fifo as module",
         {dir("/", 0, 0755), dir("/opt", 0, 0755), {"/opt/olvary-gtk.so", EntryKind::Other, 0, 0644}},
         "/opt/olvary-gtk.so is not a regular file"},
        {"nothing", {}, "the path is empty"},
    };
    // An accepted row prints the reason if it was refused anyway. A refused row must give exactly
    // the expected text.
    for (const Case& c : cases) {
        auto got = trusted_module_path(c.chain, kUser);
        if (c.refused.empty()) {
            EXPECT_TRUE(got) << c.name << ": " << (got ? "" : got.error());
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.refused) << c.name;
        }
    }
}

// Running as uid 0, a step owned by the user is refused, so handing entry 3, the module's folder,
// to kUser makes root refuse the chain. The same chain is still accepted when checked for kUser
// itself.
TEST(TrustedModulePath, RootRunningTrustsOnlyRoot) {
    std::vector<PathEntry> chain = installed();
    EXPECT_TRUE(trusted_module_path(chain, 0));
    chain[3].uid = kUser;
    EXPECT_FALSE(trusted_module_path(chain, 0));
    EXPECT_TRUE(trusted_module_path(chain, kUser));
}

// window_module_candidates lists the module name beside the executable first. Next comes the
// bindir-relative path resolved from the executable's folder, where "." and empty segments drop
// out and ".." takes one folder off. For "/opt/o/bin" plus "./../lib/./olvary//x" that gives
// "/opt/o/lib/olvary/x". From the root folder, ".." stays at "/".
TEST(WindowModuleCandidates, BesideTheExecutableFirstThenTheLibraryFolder) {
    struct Case {
        const char* exe;
        const char* from_bindir;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/olvary", "../lib/x86_64-linux-gnu/olvary/olvary-gtk.so",
         {"/usr/bin/olvary-gtk.so", "/usr/lib/x86_64-linux-gnu/olvary/olvary-gtk.so"}},
        // A build run from a folder right under /tmp reaches /tmp/lib: the
        // module of the build tree comes first.
        {"/tmp/b/olvary", "../lib/x86_64-linux-gnu/olvary/olvary-gtk.so",
         {"/tmp/b/olvary-gtk.so", "/tmp/lib/x86_64-linux-gnu/olvary/olvary-gtk.so"}},
        {"/olvary", "../lib/olvary/olvary-gtk.so", {"/olvary-gtk.so", "/lib/olvary/olvary-gtk.so"}},
        {"/opt/o/bin/olvary", "./../lib/./olvary//olvary-gtk.so",
         {"/opt/o/bin/olvary-gtk.so", "/opt/o/lib/olvary/olvary-gtk.so"}},
        // The same place twice is looked at once.
        {"/opt/o/olvary", "olvary-gtk.so", {"/opt/o/olvary-gtk.so"}},
    };
    // The last row's two candidates are the same path, so the list holds it only once.
    for (const Case& c : cases)
        EXPECT_EQ(window_module_candidates(c.exe, c.from_bindir, "olvary-gtk.so"), c.expected) << c.exe;
}

// private_folder_action keeps a folder of the user with no group or other bits, so 0700 and 0500
// are kept. It closes one with any such bit, as 0755, 0710 or 0701. It refuses a folder owned by
// anyone else, root included, and also a symlink or a file, whatever their owner.
TEST(PrivateFolderAction, OpenFoldersOfTheUserAreClosedOthersRefused) {
    struct Case {
        EntryKind kind;
        unsigned uid;
        unsigned mode;
        PrivateFolder expected;
    };
    const Case cases[] = {
        {EntryKind::Directory, kUser, 0700, PrivateFolder::Keep},
        {EntryKind::Directory, kUser, 0755, PrivateFolder::Close},
        {EntryKind::Directory, kUser, 0710, PrivateFolder::Close},
        {EntryKind::Directory, kUser, 0701, PrivateFolder::Close},
        {EntryKind::Directory, kUser, 0500, PrivateFolder::Keep},
        {EntryKind::Directory, kOther, 0700, PrivateFolder::Refuse},
        {EntryKind::Directory, 0, 0700, PrivateFolder::Refuse},
        {EntryKind::Symlink, kUser, 0777, PrivateFolder::Refuse},
        {EntryKind::File, kUser, 0600, PrivateFolder::Refuse},
    };
    // The mode is printed in octal so that a failing row reads like the table.
    for (const Case& c : cases)
        EXPECT_EQ(private_folder_action(c.kind, c.uid, c.mode, kUser), c.expected)
            << int(c.kind) << " uid " << c.uid << " mode " << std::oct << c.mode;
}

}  // namespace
}  // namespace olvary
