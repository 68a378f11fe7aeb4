/*
 * Runs the simulator from start to stop: it parses the options, builds the App, optionally just
 * writes the seed files, and otherwise serves until SIGINT or SIGTERM arrives. The exit code is 2
 * for bad options, 1 when files cannot be written or the port cannot be bound, and 0 otherwise.
 */
#include <csignal>
#include <iostream>

#include "app.h"
#include "http/server.h"
#include "options.h"

int main(int argc, char** argv) {
    auto parsed = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (std::holds_alternative<sim::HelpRequested>(parsed)) {
        std::cout << sim::usage();
        return 0;
    }
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "halvo-sim: " << *error << "\n" << sim::usage();
        return 2;
    }
    auto options = std::get<sim::Options>(parsed);

    // Signals are taken by sigwait below, never by a handler, so shutdown runs as ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before any thread starts, since new threads inherit the mask; a thread without it
    // could take the signal and end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a connection the peer has closed then fails with an error and does not kill the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    sim::App app(options);
    for (const auto& line : app.fleet().loadReport()) std::cerr << "halvo-sim: data " << line << "\n";
    if (!options.writeFleetDir.empty()) {
        auto failed = app.fleet().writeSeedFiles(options.writeFleetDir);
        for (const auto& name : failed) std::cerr << "halvo-sim: could not write " << name << "\n";
        return failed.empty() ? 0 : 1;
    }
    sim::HttpServer server(app);
    int port = server.bind(options.host, options.port);
    if (port < 0) {
        std::cerr << "halvo-sim: cannot listen on " << options.host << ":" << options.port << "\n";
        return 1;
    }
    // An IPv6 address needs brackets in a URL: "::1" becomes "[::1]".
    std::string host = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    // Needs the port from bind(), as port 0 lets the system choose, and has to be set before
    // requests are served.
    app.setBaseUrl("http://" + host + ":" + std::to_string(port));
    server.start();
    std::cout << "halvo-sim: listening on " << app.baseUrl() << "\n"
              << "halvo-sim: token " << app.token() << std::endl;

    int signal = 0;
    sigwait(&signals, &signal);
    std::cerr << "halvo-sim: stopping\n";
    app.shutdown();  // ends every stream and held request at once
    server.stop();   // joins the listener and waits for the connections to end
    return 0;
}
