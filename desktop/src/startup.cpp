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
#include "halvo/crypto.h"
#include "halvo/encoding.h"
#include "halvo/files.h"
#include "halvo/mime.h"
#include "home.h"
#include "log.h"
#include "page_policy.h"
#include "shell_settings.h"
#include "signin/in_shell.h"
#include "system/browser.h"
#include "system/display.h"
#include "system/notifier.h"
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
        // One shell per storage folder: a second folder (the demo's) is a shell of its own.
        options.instanceId =
            std::string(kInstanceId) + ".Profile" + hexEncode(sha256(options.dataDir.string())).substr(0, 16);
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

namespace {

std::string counted(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The tray follows what the watcher reads: counts in the menu, attention while something waits.
void showReading(platform::App& app, const std::optional<DashboardSummary>& reading) {
    long long approvals = reading ? reading->approvalsPending : 0;
    long long critical = reading ? reading->signalsCritical : 0;
    app.setTrayEntry("approvals", counted(approvals, "approval waiting", "approvals waiting"), approvals > 0);
    app.setTrayEntry("critical", counted(critical, "critical signal", "critical signals"), critical > 0);
    app.setTrayAttention(approvals > 0 || critical > 0);
}

// The update dialog: the release page in the system browser, or later.
void offerUpdate(platform::App& app, const UpdateFinding& finding) {
    bool open = app.ask({.title = "Halvo",
                         .message = "Update Available",
                         .detail = updateMessage(finding.version),
                         .acceptLabel = "_Open release page",
                         .cancelLabel = "_Later",
                         .kind = platform::Question::Kind::Info,
                         .acceptIsDefault = true});
    if (!open) return;
    if (auto opened = sys::openBrowser(finding.releasePage); !opened) logLine("browser: " + opened.error().message);
}

}  // namespace

int runShell(const ShellOptions& options, std::span<const EmbeddedFile> files, const platform::AppFactory& makeApp) {
    // A peer that goes away mid-request must end that request, not the process.
    std::signal(SIGPIPE, SIG_IGN);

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

    // Shared with the bridge's and the menu's threads, which may still run at the end.
    auto settingsStore = std::make_shared<SettingsStore>(shellSettingsPath());
    auto watcher = std::make_shared<AttentionWatcher>(WatcherHooks{
        .notificationsOn = [settingsStore] { return settingsStore->get().notifications; },
        .interval = options.watchInterval,
    });
    auto consent = std::make_shared<SignInConsent>();
    auto signIn = std::make_shared<SignInService>(consent, options.loopbackPort,
                                                  [watcher](const std::string& apiUrl, const std::string& token) {
                                                      watcher->follow(HalvoConfig{apiUrl, token, true});
                                                      (void)saveConfig(apiUrl, token);
                                                  });
    ShellHooks hooks{
        .signInTicket = [signIn]() -> Result<std::string> {
            auto oidc = signIn->ensureStarted();
            if (!oidc) return fail(ErrorCode::Unreachable, std::string(kSignInUnavailable));
            return oidc->issueStartTicket();
        },
        .connectionSaved = [watcher](const HalvoConfig& connection) { watcher->follow(connection); },
        .connectionForgotten = [watcher] { watcher->follow(std::nullopt); },
        .settings = settingsStore.get(),
        .checkForUpdates = [](std::stop_token stop) { return checkForUpdate({.stop = stop}); },
    };

    const Compositing compositing = sys::nativeCompositing();
    auto bridge = std::make_shared<const std::string>(bridgeScript(compositing));
    platform::AppSettings settings{
        .name = "Halvo",
        .instanceId = options.instanceId,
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
        // The store lives as long as the service that points at it.
        .bridge = [service = ConfigService(hooks), settingsStore](
                      std::string_view message,
                      std::stop_token stop) { return dispatchBridgeMessage(service, message, stop); },
        .contentSecurityPolicy = contentSecurityPolicy(hostDocument),
    };
    auto created = makeApp(settings);
    if (!created) {
        logLine("desktop: " + created.error().message);
        return 1;
    }
    // Another shell of this profile runs: it shows its window, this one ends.
    if ((*created)->handedOver()) return 0;
    std::shared_ptr<platform::App> shell = std::move(*created);
    consent->attach(shell);
    auto notifier = std::shared_ptr<sys::Notifier>(
        sys::nativeNotifier([shell](const std::string& route) { shell->showWindow(route); }, iconPng()));
    watcher->hooks().notify = [notifier](const sys::Notice& notice, std::stop_token stop) {
        (void)notifier->post(notice, stop);
    };
    watcher->hooks().showing = [shell](std::string_view route) { return shell->showing(route); };
    watcher->hooks().reading = [shell](const std::optional<DashboardSummary>& reading) {
        showReading(*shell, reading);
    };

    // The watcher and the update checks; stopped and joined before the process ends.
    auto tasks = std::make_shared<BackgroundTasks>();
    auto checkNow = [tasks, shell] {
        tasks->start([shell](std::stop_token stop) {
            auto finding = checkForUpdate({.stop = stop});
            if (stop.stop_requested()) return;
            if (finding.state == UpdateFinding::State::Available)
                offerOneAtATime([&](const UpdateFinding& f) { offerUpdate(*shell, f); }, finding);
            else
                shell->showInfoDialog("Check for Updates", describe(finding));
        });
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
    shell->createWindow(window);

    shell->onShutdown([app = shell.get()] {
        platform::Geometry geometry = app->windowGeometry();
        saveWindowState({geometry.x, geometry.y, geometry.width, geometry.height});
    });

    // The window and its page come first; nothing its first paint does not need
    // runs before it.
    shell->afterFirstPaint([shell, signIn, tasks, checkNow, watcher, settingsStore, demo = options.demoConnection] {
        signIn->ensureStarted();
        auto tray = shell->createTray({
            .id = "halvo-desktop",
            .label = "Halvo",
            .tooltip = "Halvo",
            .iconPng = iconPng(),
            .menu = {{"Open Halvo", [shell] { shell->showWindow(); }},
                     // Shown with their counts while something waits.
                     {"0 approvals waiting", [shell] { shell->showWindow("#/ops"); }, "approvals", false},
                     {"0 critical signals", [shell] { shell->showWindow("#/signals"); }, "critical", false},
                     {"", nullptr},
                     {"Settings", [shell] { shell->showWindow("#/settings"); }},
                     {"Check for Updates", checkNow},
                     {"", nullptr},
                     {"Quit", [shell] { shell->quit(); }}},
        });
        if (!tray) logLine("menu-bar item: " + tray.error().message);

        tasks->start([watcher, demo](std::stop_token stop) {
            // The keychain read spawns a process; done on the watcher's own thread.
            watcher->followAtStart(demo ? demo : loadConfig(stop));
            watcher->run(stop);
        });
        tasks->start([shell, settingsStore](std::stop_token stop) {
            runUpdateLoop({.check = {.stop = stop},
                           .offer = [shell](const UpdateFinding& finding) { offerUpdate(*shell, finding); },
                           .enabled = [settingsStore] { return settingsStore->get().checkForUpdates; },
                           .pause = [stop](std::chrono::seconds interval) { return pauseFor(interval, stop); }});
        });
    });

    Status ran = shell->run();
    // Quit and SIGTERM end here: requests in flight are cancelled and every
    // waiting loop wakes, so the process ends at once.
    tasks->stop();
    signIn->close();
    // Its thread hands a notice's Open to the window: gone before the window is.
    notifier.reset();
    if (!ran) {
        logLine(ran.error().message);
        return 1;
    }
    return 0;
}

}  // namespace halvo
