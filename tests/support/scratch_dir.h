#pragma once

// A private folder for the files a test or benchmark makes. The tests run as
// root on machines that other users share: a name in /tmp that someone could
// guess (a fixed one, or one made of a pid) may already be their file, or
// their symlink to a file of root's. So nothing is made there directly. The
// folder comes from mkdtemp (0700, a fresh name that nobody else can take),
// each file in it is created fresh (O_EXCL|O_NOFOLLOW), every write is
// checked, and the whole tree goes when the folder does.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// Writes all of `bytes` to `fd`; false (errno set) on any failure.
inline bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates `path` for writing; fails when anything, a symlink included, is
// already there. The descriptor is close-on-exec.
inline int createFresh(const std::string& path, mode_t mode = 0600)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

class ScratchDir {
public:
    // Throws std::runtime_error when the folder cannot be made.
    explicit ScratchDir(const std::string& purpose = "corvanel") : ScratchDir(purpose, temporaryRoot()) { }
    // The same in `parent`, a folder that only root or this user may change.
    ScratchDir(const std::string& purpose, const std::string& parent)
    {
        refuseUnsafeParent(parent);
        std::string pattern = parent + "/" + purpose + ".XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a private folder in " + parent + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~ScratchDir()
    {
        // remove_all unlinks symlinks; it never follows them.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Creates the file `name` in the folder with `content`; returns its path.
    // Throws std::runtime_error when it exists already or any write fails.
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string path = file(name);
        const int fd = createFresh(path);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        const bool written = writeAll(fd, content);
        const int writeError = errno;
        if (::close(fd) != 0 || !written)
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(written ? errno : writeError));
        return path;
    }

private:
    // $TMPDIR when it is an absolute path, else /tmp.
    static std::string temporaryRoot()
    {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string root = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        return root;
    }

    // A folder that others own, or may write to without the sticky bit, would
    // let them rename ours away and put theirs in its place: refused.
    static void refuseUnsafeParent(const std::string& parent)
    {
        struct stat st { };
        if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw std::runtime_error("no folder for temporary files at " + parent);
        const bool ownedSafely = st.st_uid == 0 || st.st_uid == ::geteuid();
        const bool othersMayRename = (st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX);
        if (!ownedSafely || othersMayRename)
            throw std::runtime_error(
                "refusing to make a private folder in " + parent + ": others may replace what is made there");
    }

    std::string path_;
};

// Qt keeps its runtime files in $XDG_RUNTIME_DIR; without it, as root, it
// falls back to /tmp/runtime-root, a name that anyone may hold first. When the
// variable is unset, this points it at a private folder that lasts as long as
// the process; the children it starts inherit it. Call it before any thread.
//
// The folder is made in `parent` (made here when missing), a folder of the
// build: a process that dies without its static destructors (a crash, a
// time-out) leaves its empty folder there, where removing the build folder
// takes it, and not in /tmp.
inline void usePrivateRuntimeDir(const std::string& parent)
{
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return;
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + parent + ": " + std::strerror(errno));
    static const ScratchDir runtime("corvanel-runtime", parent);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
}

} // namespace testsupport
