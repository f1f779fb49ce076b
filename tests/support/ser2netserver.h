#pragma once
// A ser2net for tests and benchmarks: started on the loopback address with a configuration file
// of its own (one connection per device, each on a free port), stopped when the object goes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelmor::testing {

class Ser2netServer {
  public:
    // folder holds the configuration and pid files. rfc2217 false serves the bytes only.
    Ser2netServer(const std::vector<std::string>& devices, const std::string& folder,
                  bool rfc2217 = true) {
        for (int attempt = 0; attempt < 3 && !ok_; ++attempt) ok_ = Start(devices, folder, rfc2217);
    }
    ~Ser2netServer() { Stop(); }
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    std::string Url(size_t i = 0) const {
        return std::string(rfc2217_ ? "rfc2217" : "tcp") +
               "://127.0.0.1:" + std::to_string(ports_.at(i));
    }
    // Ends the server: its clients see the connection drop.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    static std::string Program() {
        for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
            if (::access(p, X_OK) == 0) return p;
        return "";
    }

  private:
    static int FreePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

    // True once the port is in LISTEN state on the loopback address (read from /proc, so that
    // no test connection opens the device before the test does).
    static bool Listening(int port) {
        std::ifstream in("/proc/net/tcp");
        std::string line;
        char wanted[16];
        std::snprintf(wanted, sizeof wanted, ":%04X", port);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string sl, local, remote, state;
            fields >> sl >> local >> remote >> state;
            if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0 &&
                state == "0A")
                return true;
        }
        return false;
    }

    bool Start(const std::vector<std::string>& devices, const std::string& folder, bool rfc2217) {
        rfc2217_ = rfc2217;
        const std::string program = Program();
        if (program.empty()) {
            error_ = "ser2net is not installed (./dev installs it)";
            return false;
        }
        ports_.clear();
        std::ostringstream config;
        for (size_t i = 0; i < devices.size(); ++i) {
            ports_.push_back(FreePort());
            // chardelay off: the device's bytes go out as they come, without waiting for a
            // pause on the line (the boot protocols answer byte by byte).
            config << "connection: &port" << i << "\n"
                   << "  accepter: " << (rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1,"
                   << ports_.back() << "\n"
                   << "  connector: serialdev," << devices[i] << ",9600n81,local\n"
                   << "  options:\n"
                   << "    chardelay: false\n";
        }
        const std::string configPath = folder + "/ser2net.yaml";
        const std::string pidPath = folder + "/ser2net.pid";
        {
            std::ofstream out(configPath);
            out << config.str();
        }
        const std::string logPath = folder + "/ser2net.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            // Its chatter goes to a log beside the configuration; -u leaves the system's lock
            // folder alone.
            int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (log >= 0) {
                ::dup2(log, STDOUT_FILENO);
                ::dup2(log, STDERR_FILENO);
            }
            execl(program.c_str(), program.c_str(), "-n", "-u", "-c", configPath.c_str(), "-P",
                  pidPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error_ = "ser2net ended at start";
                return false;
            }
            bool all = true;
            for (int p : ports_) all = all && Listening(p);
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error_ = "ser2net did not listen within 20 s";
        Stop();
        return false;
    }

    bool ok_ = false;
    bool rfc2217_ = true;
    pid_t pid_ = -1;
    std::vector<int> ports_;
    std::string error_;
};

}  // namespace kelmor::testing
