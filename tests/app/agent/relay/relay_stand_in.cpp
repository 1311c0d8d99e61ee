// tests/app/agent/relay/relay_stand_in.cpp
// Answers GET /health with 204 on the port of QOV_RELAY_URL, after writing its
// pid to the file named by QOV_TEST_RELAY_MARK; without that variable it
// exits at once, so tests that only want an unreachable relay stay so.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <httplib.h>

int main() {
    const char* mark = std::getenv("QOV_TEST_RELAY_MARK");
    const char* base = std::getenv("QOV_RELAY_URL");
    if (!mark || !base) return 0;
    const std::string url(base);
    const int port = std::atoi(url.substr(url.rfind(':') + 1).c_str());
    std::ofstream(mark) << ::getpid();

    httplib::Server server;
    server.Get("/health", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    server.Get("/quit", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 204;
        std::thread([&] { server.stop(); }).detach();
    });
    // Never outlive a test run by much, even when nobody says /quit.
    std::thread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        server.stop();
    }).detach();
    server.listen("127.0.0.1", port);
    return 0;
}
