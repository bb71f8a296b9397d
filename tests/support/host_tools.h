// Helpers for tests that work on real files: a scratch directory that is removed
// afterwards, running the peer tools (mtools, dosfstools) and reading host files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace test_tools {

class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/gemb-test-XXXXXX";
        path_ = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~ScratchDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command with mtools' checks off; its standard output, and its status.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + command + " 2>&1";
    std::FILE* p = ::popen(full.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

inline std::string read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_host(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Keeps the current directory and comes back to it.
class ChangeDir {
public:
    explicit ChangeDir(const std::string& to) {
        char buf[4096];
        old_ = ::getcwd(buf, sizeof buf) ? buf : "/";
        if (::chdir(to.c_str()) != 0) std::abort();
    }
    ~ChangeDir() {
        if (::chdir(old_.c_str()) != 0) std::abort();
    }
    ChangeDir(const ChangeDir&) = delete;
    ChangeDir& operator=(const ChangeDir&) = delete;

private:
    std::string old_;
};

}  // namespace test_tools
