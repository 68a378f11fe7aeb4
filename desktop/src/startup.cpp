#include "startup.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "background_tasks.h"
#include "bridge.h"
#include "config_service.h"
#include "config_store.h"
#include "halvo/files.h"
#include "halvo/mime.h"
#include "home.h"
#include "log.h"
#include "page_policy.h"
#include "signin/in_shell.h"
#include "system/display.h"
#include "update_check.h"
#include "watcher.h"
#include "window_state.h"

namespace halvo {
namespace {

constexpr int kDefaultWidth = 1400;
constexpr int kDefaultHeight = 900;
constexpr int kMinimumWidth = 1024;
constexpr int kMinimumHeight = 700;

std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
    // Relative values are invalid by the XDG rules and are ignored.
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    return homeDirectory().value_or("/") / fallback;
}

// A whole number from the environment within [low, high]; nothing when unset.
Result<std::optional<long long>> testSetting(const char* name, long long low, long long high) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::optional<long long>();
    std::string_view text = value;
    long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < low || number > high)
        return fail(std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high));
    return std::optional<long long>(number);
}

}  // namespace

std::string usageLine() { return "usage: halvo-desktop [--data-dir DIR] [--automation] [--version] [--help]\n"; }

std::string helpText() {
    return usageLine() +
           "\n"
           "Halvo Desktop, the operator's control room for a Halvo server: the console in a\n"
           "window of its own, an item in the menu bar, notifications and single sign-on.\n"
           "\n"
           "Options:\n"
           "  --data-dir DIR  keep the console's storage in DIR (default\n"
           "                  $XDG_DATA_HOME/halvo, or ~/.local/share/halvo)\n"
           "  --automation    let a WebDriver session drive the window (for tests)\n"
           "  --version       print the version and exit\n"
           "  -h, --help      print this help and exit\n"
           "\n"
           "Environment:\n"
           "  HALVO_DATA_DIR      the storage folder, when --data-dir is not given\n"
           "  HALVO_DEMO_API_URL  with HALVO_DEMO_TOKEN: open connected to this server\n"
           "  HALVO_DEMO_TOKEN    the bearer token for HALVO_DEMO_API_URL\n"
           "  XDG_DATA_HOME       holds the storage folder halvo (default ~/.local/share)\n"
           "  XDG_CACHE_HOME      holds the cache folder halvo (default ~/.cache)\n"
           "  XDG_CONFIG_HOME     holds the start-at-login entry (default ~/.config)\n"
           "\n"
           "The connection is entered in the window and kept in the system keychain.\n"
           "See halvo-desktop(1).\n";
}

Result<ShellOptions> parseOptions(int argc, const char* const* argv) {
    ShellOptions options;
    std::optional<std::filesystem::path> dataDir;
    if (const char* fromEnvironment = std::getenv("HALVO_DATA_DIR"); fromEnvironment && *fromEnvironment)
        dataDir = fromEnvironment;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--automation")
            options.automation = platform::Automation::On;
        else if (arg == "--help" || arg == "-h")
            options.showHelp = true;
        else if (arg == "--version")
            options.showVersion = true;
        else if (arg == "--data-dir" || arg.starts_with("--data-dir=")) {
            std::string_view value;
            if (arg == "--data-dir") {
                if (i + 1 >= argc) return fail("--data-dir needs a folder");
                value = argv[++i];
            } else {
                value = arg.substr(std::string_view("--data-dir=").size());
            }
            if (value.empty()) return fail("--data-dir needs a folder");
            dataDir = std::filesystem::path(value);
        } else if (arg.starts_with('-')) {
            return fail("unknown option " + std::string(arg));
        } else {
            return fail("unexpected argument " + std::string(arg));
        }
    }
    // Tests run shells side by side and do not wait out the watcher's 30 s; a user's
    // shell never reads these.
    if (options.automation == platform::Automation::On) {
        auto port = testSetting("HALVO_TEST_LOOPBACK_PORT", 0, 65535);
        if (!port) return propagate(port);
        if (*port) options.loopbackPort = int(**port);
        auto interval = testSetting("HALVO_TEST_WATCH_INTERVAL_MS", 50, 3'600'000);
        if (!interval) return propagate(interval);
        if (*interval) options.watchInterval = std::chrono::milliseconds(**interval);
    }
    const char* demoUrl = std::getenv("HALVO_DEMO_API_URL");
    const char* demoToken = std::getenv("HALVO_DEMO_TOKEN");
    if (demoUrl && *demoUrl && demoToken && *demoToken) options.demoConnection = HalvoConfig{demoUrl, demoToken, true};
    // Read once: every child (the browser, the keychain and notification commands) would inherit it.
    ::unsetenv("HALVO_DEMO_TOKEN");
    if (dataDir) {
        options.dataDir = std::filesystem::absolute(*dataDir);
        options.cacheDir = options.dataDir / "cache";
    } else {
        options.dataDir = xdgFolder("XDG_DATA_HOME", ".local/share") / "halvo";
        options.cacheDir = xdgFolder("XDG_CACHE_HOME", ".cache") / "halvo";
    }
    return options;
}

std::string injectConfiguration(std::string_view indexHtml, const HalvoConfig& connection) {
    constexpr std::string_view kPlaceholder = "window.__HALVO_CONFIG__ = {};";
    auto at = indexHtml.find(kPlaceholder);
    if (at == std::string_view::npos) return std::string(indexHtml);
    nlohmann::json config = {{"apiUrl", connection.apiUrl}, {"token", connection.token}};
    std::string literal;
    for (char c : config.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)) {
        if (c == '<')
            literal += "\\u003c";
        else if (c == '>')
            literal += "\\u003e";
        else if (c == '&')
            literal += "\\u0026";
        else
            literal += c;
    }
    std::string out(indexHtml.substr(0, at));
    out += "window.__HALVO_CONFIG__ = " + literal + ";";
    out += indexHtml.substr(at + kPlaceholder.size());
    return out;
}

int runShell(const ShellOptions& options, std::span<const EmbeddedFile> files, const platform::AppFactory& makeApp) {
    // A peer that goes away mid-request must end that request, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto consent = std::make_shared<SignInConsent>();
    // Shared with the bridge's threads, which may answer a call after the event loop ended.
    auto signIn = std::make_shared<SignInService>(consent, options.loopbackPort);

    auto tree = AssetTree::open(files, "frontend/dist");
    if (!tree) {
        logLine("embedded assets: " + tree.error().message);
        return 1;
    }

    // Built once: the asset server hands out views into it for the life of the process.
    std::shared_ptr<const std::string> injected;
    const char* indexData = nullptr;
    std::string_view hostDocument;
    if (auto index = tree->find("/")) {
        hostDocument = index->bytes;
        if (options.demoConnection) {
            indexData = index->bytes.data();
            injected = std::make_shared<const std::string>(injectConfiguration(index->bytes, *options.demoConnection));
            hostDocument = *injected;
        }
    }

    // The folders hold the page's local storage, which keeps its connection token, so
    // they are closed to others at every start, also when made earlier with a wider
    // mode. A folder that cannot be made leaves the web view without storage, not
    // without a window.
    for (const auto& folder : {options.dataDir, options.cacheDir})
        if (auto made = makePrivateFolder(folder); !made) logLine("storage folder: " + made.error().message);
    const Compositing compositing = sys::nativeCompositing();
    auto bridge = std::make_shared<const std::string>(bridgeScript(compositing));
    platform::AppSettings settings{
        .name = "Halvo",
        .description = "Homelab Control Room",
        .version = std::string(kShellVersion),
        .dataDir = options.dataDir,
        .cacheDir = options.cacheDir,
        .automation = options.automation,
        .compositing = compositing,
        .assets = [tree = *tree, injected, indexData, bridge](std::string_view path) -> std::optional<Asset> {
            if (path == kBridgeScriptPath) return Asset{mimeTypeFor(".js"), *bridge};
            auto asset = tree.find(path);
            // Every path that resolves to the host document gets the injected copy.
            if (asset && injected && asset->bytes.data() == indexData) return Asset{asset->mimeType, *injected};
            return asset;
        },
        .bridge =
            [signIn](std::string_view message) {
                ConfigService::TicketSource tickets = [signIn]() -> Result<std::string> {
                    auto oidc = signIn->ensureStarted();
                    if (!oidc) return fail(ErrorCode::Unreachable, std::string(kSignInUnavailable));
                    return oidc->issueStartTicket();
                };
                return dispatchBridgeMessage(ConfigService(std::move(tickets)), message);
            },
        .contentSecurityPolicy = contentSecurityPolicy(hostDocument),
    };
    auto created = makeApp(settings);
    if (!created) {
        logLine("desktop: " + created.error().message);
        return 1;
    }
    // Shared with the menu's action threads, which may still be running at the end.
    std::shared_ptr<platform::App> app = std::move(*created);
    consent->attach(app);
    ShowDialog showDialog = [app](const std::string& title, const std::string& message) {
        app->showInfoDialog(title, message);
    };
    // The watcher and the update checks; stopped and joined before the process ends.
    auto tasks = std::make_shared<BackgroundTasks>();
    auto startUpdateCheck = [tasks, showDialog] {
        tasks->start([showDialog](std::stop_token stop) { checkUpdates(showDialog, stop); });
    };

    std::optional<WindowState> stored = loadWindowState();
    platform::WindowSettings window{
        .title = "Halvo",
        .width = stored ? stored->width : kDefaultWidth,
        .height = stored ? stored->height : kDefaultHeight,
        .minWidth = kMinimumWidth,
        .minHeight = kMinimumHeight,
        .startPath = "/?desktop=1",
    };
    if (stored) window.position = platform::Geometry{stored->x, stored->y, 0, 0};
    app->createWindow(window);

    app->onShutdown([app = app.get()] {
        platform::Geometry geometry = app->windowGeometry();
        saveWindowState({geometry.x, geometry.y, geometry.width, geometry.height});
    });

    // The window and its page come first; nothing its first paint does not need
    // runs before it.
    app->afterFirstPaint([app, signIn, tasks, startUpdateCheck, demo = options.demoConnection] {
        signIn->ensureStarted();
        auto tray = app->createTray({
            .id = "halvo-desktop",
            .label = "Halvo",
            .tooltip = "Halvo",
            .iconPng = iconPng(),
            .menu = {{"Open Halvo", [app] { app->showWindows(); }},
                     {"", nullptr},
                     {"Check for Updates", startUpdateCheck},
                     {"", nullptr},
                     {"Quit", [app] { app->quit(); }}},
        });
        if (!tray) logLine("menu-bar item: " + tray.error().message);

        // The keychain read spawns a process; done on the watcher's own thread.
        tasks->start([demo](std::stop_token stop) { pollDashboard(demo ? demo : loadConfig(stop), stop); });
        startUpdateCheck();
    });

    Status ran = app->run();
    // Quit and SIGTERM end here: requests in flight are cancelled and every
    // waiting loop wakes, so the process ends at once.
    tasks->stop();
    signIn->close();
    if (!ran) {
        logLine(ran.error().message);
        return 1;
    }
    return 0;
}

}  // namespace halvo
