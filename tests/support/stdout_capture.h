#pragma once

// Standard output of this process, captured into a file that can be read
// while the capture goes on. A test waits for the lines that another thread
// writes at a time of its own, then looks only at what comes after them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

class StdoutCapture {
public:
    StdoutCapture()
    {
        char path[] = "/tmp/corvanel-stdout-XXXXXX";
        flush();
        file_ = ::mkstemp(path);
        if (file_ < 0)
            throw std::runtime_error("StdoutCapture: mkstemp failed");
        path_ = path;
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_, STDOUT_FILENO);
    }
    // Gives standard output back; after a failed test it shows what was captured.
    ~StdoutCapture()
    {
        const std::string captured = text();
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(file_);
        ::unlink(path_.c_str());
        if (testing::Test::HasFailure())
            std::cout << "--- captured standard output ---\n" << captured << std::flush;
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written so far.
    std::string text() const
    {
        flush();
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    static void flush()
    {
        std::cout.flush();
        std::fflush(stdout);
    }

    int file_ = -1;
    int saved_ = -1;
    std::string path_;
};

} // namespace testsupport
