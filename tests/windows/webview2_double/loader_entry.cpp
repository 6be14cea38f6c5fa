// The stand-in runtime as a WebView2Loader.dll: the loader's one entry that
// the program calls.
#include "webview2_double/webview2_double.hpp"

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    return webview2_double::create_environment(browser_folder, user_data_folder, options, done);
}
