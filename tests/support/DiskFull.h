// A full disk for the tests of writers: while a DiskFull lives, no file of this process can grow beyond
// `bytes` (a write past it fails with EFBIG instead of raising SIGXFSZ), as when the disk fills up in
// the middle of a save.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

class DiskFull {
public:
    explicit DiskFull(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFull()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

} // namespace testsupport
