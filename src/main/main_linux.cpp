// Entry of olvary desktop. Decides the single-instance question first, with
// nothing but the C and C++ runtimes loaded: a later launch hands over and
// ends here. Only the copy that holds the instance loads the window module,
// and with it GTK and WebKitGTK.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "app/identity.hpp"
#include "app/translate.hpp"
#include "platform/files.hpp"
#include "platform/linux/instance_claim.hpp"
#include "platform/linux/window_module.hpp"

namespace {

using namespace olvary::platform;

int fail(const std::string& message) {
    std::fprintf(stderr, "couldn't start olvary: %s\n", message.c_str());
    std::fflush(stderr);
    return 101;
}

// The module sits in the library directory of an installation, or next to
// the executable in a build tree. Found from the executable's own location,
// never from a search path.
std::expected<std::string, std::string> find_window_module() {
    const auto self = olvary::platform::executable_path();
    if (!self) return std::unexpected("cannot find the program's own location");
    std::string dir = self->string();
    dir.erase(dir.rfind('/') + 1);
    const std::string candidates[] = {dir + OLVARY_MODULE_FROM_BINDIR, dir + kWindowModuleFile};
    for (const std::string& path : candidates)
        if (access(path.c_str(), R_OK) == 0) return path;
    return std::unexpected("the window module is missing (looked for " + candidates[0] + " and " + candidates[1] + ")");
}

// The compiled catalogues: under the installation's data folder, or in a
// build tree's "locale" folder next to the executable. Like the module, found
// from the executable's own location.
std::string find_locale_dir() {
    const auto self = olvary::platform::executable_path();
    if (!self) return {};
    std::string dir = self->string();
    dir.erase(dir.rfind('/') + 1);
    const std::string candidates[] = {dir + OLVARY_LOCALE_FROM_BINDIR, dir + "locale"};
    struct stat st {};
    for (const std::string& path : candidates)
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    return candidates[0];
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    // Before the first text, --help included; GTK keeps the same locale.
    olvary::use_translations(find_locale_dir().c_str());
    // Answered before anything else: no display, instance socket or file.
    using olvary::InfoRequest;
    if (InfoRequest request = olvary::info_request(args); request != InfoRequest::None) {
        std::string text = request == InfoRequest::Help ? olvary::usage_text(std::string(olvary::kProductName)) : olvary::version_text();
        bool written = std::fputs(text.c_str(), stdout) >= 0;
        written = std::fflush(stdout) == 0 && written;
        return written ? 0 : 1;
    }

    // A later launch hands over to the running copy and is done.
    const std::optional<InstanceClaim> claim = claim_instance_or_hand_over(args);
    if (!claim) return 0;

    const auto path = find_window_module();
    if (!path) return fail(path.error());
    void* module = dlopen(path->c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) return fail(dlerror());
    auto run = reinterpret_cast<WindowModuleMain>(dlsym(module, kWindowModuleMain));
    if (!run) return fail(dlerror());
    return run(argc, argv, *claim);
}
