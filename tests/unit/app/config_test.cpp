/*
 * Checks the configuration that build_config assembles. It covers the program's identity, the
 * settings given to each facility, the page kept compressed among the assets, and the program's
 * own permission manifest. The last test runs build_config_on_thread, and from inside the icon
 * callback it records which thread it runs on, that thread's stack size and its name. It then
 * checks that the image returned by the callback becomes the default window icon.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "app/config.hpp"

using namespace olvary;

namespace {

// The packed number is major*10000 + minor*100 + patch, so version 0.2.2 gives 0 + 200 + 2 = 202.
TEST(Config, IdentityAndDeepLinkSettings) {
    auto config = build_config(nullptr);
    ASSERT_TRUE(config.has_value());
    const Identity& id = (*config)->identity;
    EXPECT_EQ(id.product_name, "olvary");
    EXPECT_EQ(id.version, "0.2.2");
    EXPECT_EQ(id.version_major * 10000 + id.version_minor * 100 + id.version_patch, 202);
    EXPECT_EQ(id.identifier, "com.olvary.desktop");
    EXPECT_EQ(id.author, "quarnel studio");
    // settings_of gives the deep-link facility's object, whose desktop.schemes array lists the
    // program's scheme. A facility without settings, as tray here, gives nothing.
    auto deep = (*config)->settings_of("deep-link");
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ((*deep)["desktop"]["schemes"], nlohmann::json::array({"olvary"}));
    EXPECT_FALSE((*config)->settings_of("tray").has_value());
}

// asset looks up an exact path with a leading slash and hands back the decompressed text. A name
// without the slash, an unknown name and an unbundled script all give nothing.
TEST(Config, PlaceholderPageIsStoredCompressedAndDecompressedOnLookup) {
    auto config = build_config(nullptr);
    auto page = (*config)->asset("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page->find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page->find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page->find("<title>olvary</title>"), std::string::npos);
    EXPECT_NE(page->find("<body></body>"), std::string::npos);
    EXPECT_FALSE((*config)->asset("/page-bridge.js").has_value());
    EXPECT_FALSE((*config)->asset("index.html").has_value());
    EXPECT_FALSE((*config)->asset("/missing.html").has_value());
}

// The manifest with an empty name is the program's own. It must hold exactly two permissions in
// this order: one allowing notify, one denying it.
TEST(Config, ProgramManifestHoldsExactlyTheNotifyPair) {
    auto config = build_config(nullptr);
    const Manifest* own = nullptr;
    for (const Manifest& m : (*config)->manifests)
        if (m.name.empty()) own = &m;
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->permissions.size(), 2u);
    EXPECT_EQ(own->permissions[0].identifier, "allow-notify");
    EXPECT_EQ(own->permissions[0].allow, std::vector<std::string>{"notify"});
    EXPECT_TRUE(own->permissions[0].deny.empty());
    EXPECT_EQ(own->permissions[1].identifier, "deny-notify");
    EXPECT_EQ(own->permissions[1].deny, std::vector<std::string>{"notify"});
}

// The callback reads its own thread's attributes with the glibc extensions pthread_getattr_np and
// pthread_getname_np. The stack must be at least 8 MiB, that is 8388608 bytes, and the thread must
// not be the caller's.
TEST(Config, BuiltOnANamedThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    char name[32] = {};
    bool other_thread = false;
    pthread_t caller = pthread_self();
    auto config = build_config_on_thread([&]() -> std::optional<RgbaImage> {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        other_thread = !pthread_equal(caller, pthread_self());
        // A 1x1 image whose four bytes are one RGBA pixel.
        return RgbaImage{1, 1, {0, 0, 0, 255}};
    });
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_STREQ(name, "olvary-config");
    // The callback's image ends up as the default window icon, width included.
    ASSERT_TRUE((*config)->default_window_icon.has_value());
    EXPECT_EQ((*config)->default_window_icon->width, 1);
}

}  // namespace
