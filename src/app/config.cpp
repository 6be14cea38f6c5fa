#include "app/config.hpp"

#include <brotli/decode.h>
#include <pthread.h>

#include <cstring>

#include "app/assets.hpp"

namespace olvary {

namespace {

std::vector<Manifest> make_manifests() {
    // Built-in services of the host and the facilities that offer page
    // commands; none of their permissions is granted to any page.
    auto facility = [](std::string name, std::vector<std::string> commands) {
        Manifest m{std::move(name), {}};
        for (auto& c : commands) {
            m.permissions.push_back({"allow-" + c, {c}, {}});
            m.permissions.push_back({"deny-" + c, {}, {c}});
        }
        return m;
    };
    return {
        facility("core:window", {"show", "hide", "close", "set-title", "minimize", "maximize", "set-focus"}),
        facility("core:webview", {"create-webview", "print", "set-zoom"}),
        facility("core:event", {"listen", "unlisten", "emit"}),
        facility("core:app", {"version", "name", "identifier"}),
        facility("autostart", {"enable", "disable", "is-enabled"}),
        facility("deep-link", {"get-current", "register", "unregister", "is-registered"}),
        facility("global-shortcut", {"register", "unregister", "is-registered"}),
        facility("notification", {"notify", "request-permission", "is-permission-granted"}),
        facility("opener", {"open-url", "open-path", "reveal-item-in-dir"}),
        facility("window-state", {"save-window-state", "restore-state", "filename"}),
        Manifest{"", {{"allow-notify", {"notify"}, {}}, {"deny-notify", {}, {"notify"}}}},
    };
}

std::optional<std::string> brotli_decode(std::string_view packed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(packed.data());
    size_t avail_in = packed.size();
    BrotliDecoderResult result;
    do {
        uint8_t buffer[4096];
        uint8_t* next_out = buffer;
        size_t avail_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace

std::optional<nlohmann::json> Config::settings_of(std::string_view facility) const {
    auto it = facility_settings.find(facility);
    if (it == facility_settings.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> Config::asset(std::string_view path) const {
    if (path.empty() || path.front() != '/') return std::nullopt;
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
        const EmbeddedFile& f = kEmbeddedFiles[i];
        // The local origin serves only the placeholder page.
        if (f.name != path.substr(1) || f.name != "index.html") continue;
        std::string_view bytes(reinterpret_cast<const char*>(f.data), f.size);
        if (f.brotli) return brotli_decode(bytes);
        return std::string(bytes);
    }
    return std::nullopt;
}

std::expected<std::shared_ptr<const Config>, std::string> build_config(const IconLoader& load_icon) {
    auto config = std::make_shared<Config>();
    config->identity = {"olvary", "0.2.2", 0, 2, 2, "com.olvary.desktop", "quarnel studio",
                        "olvary for the desktop (proof of concept)"};
    config->facility_settings = nlohmann::json::object();
    config->facility_settings["deep-link"] = {{"desktop", {{"schemes", {std::string(kDeepLinkScheme)}}}}};
    config->manifests = make_manifests();
    if (load_icon) config->default_window_icon = load_icon();
    return std::shared_ptr<const Config>(std::move(config));
}

namespace {
struct ThreadJob {
    const IconLoader* load_icon;
    std::expected<std::shared_ptr<const Config>, std::string> result = std::unexpected(std::string());
};

void* config_thread_main(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    // Named from inside: named by the creator, it could already be running
    // (and finished) under the process's name.
    pthread_setname_np(pthread_self(), "olvary-config");
    try {
        job->result = build_config(*job->load_icon);
    } catch (const std::exception& e) {
        job->result = std::unexpected(std::string("building the generated configuration failed during its creation: ") +
                                      e.what());
    }
    return nullptr;
}
}  // namespace

std::expected<std::shared_ptr<const Config>, std::string> build_config_on_thread(const IconLoader& load_icon) {
    ThreadJob job{&load_icon};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, config_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) return std::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(err)));
    pthread_join(thread, nullptr);
    return job.result;
}

}  // namespace olvary
