// A read() shim for fault tests, loaded into seqward2 with LD_PRELOAD. It
// acts only on reads of one file, named by SEQWARD2_SHIM_FILE (matched by
// device and inode, whatever descriptor reads it); every other read passes
// through unchanged. SEQWARD2_SHIM_MODE picks the fault, SEQWARD2_SHIM_AFTER
// the number of bytes of the file that are read normally first:
//   error   reads give the file's bytes up to that count, then fail with EIO;
//   once    reads give the file's bytes up to that count, then one read fails
//           with EIO and the reads after it go on with the bytes that follow,
//           as a device whose failure does not stay;
//   shrink  the first read cuts the file down to that count on disk before
//           it reads, as if another program made it shorter after it was
//           measured.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

struct Target {
    bool known;
    bool wanted;
    const char* path;
    dev_t device;
    ino_t inode;
    bool errorMode;
    bool failOnce;
    off_t after;
    off_t delivered;
    bool shrunk;
    bool failed;
};

Target target = {};

ReadFunction realRead() {
    static ReadFunction next = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    return next;
}

void loadTarget() {
    target.known = true;
    target.path = std::getenv("SEQWARD2_SHIM_FILE");
    const char* mode = std::getenv("SEQWARD2_SHIM_MODE");
    const char* after = std::getenv("SEQWARD2_SHIM_AFTER");
    struct stat info = {};
    if (target.path == nullptr || mode == nullptr || after == nullptr || stat(target.path, &info) != 0) {
        return;
    }
    target.wanted = true;
    target.device = info.st_dev;
    target.inode = info.st_ino;
    target.failOnce = std::strcmp(mode, "once") == 0;
    target.errorMode = target.failOnce || std::strcmp(mode, "error") == 0;
    target.after = static_cast<off_t>(std::strtoll(after, nullptr, 10));
}

bool isTarget(int descriptor) {
    if (!target.known) loadTarget();
    if (!target.wanted) return false;
    struct stat info = {};
    return fstat(descriptor, &info) == 0 && info.st_dev == target.device && info.st_ino == target.inode;
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* buffer, size_t size) {
    if (!isTarget(descriptor)) return realRead()(descriptor, buffer, size);

    if (!target.errorMode) {
        if (!target.shrunk) {
            target.shrunk = true;
            if (truncate(target.path, target.after) != 0) return -1;
        }
        return realRead()(descriptor, buffer, size);
    }

    if (target.failOnce && target.failed) return realRead()(descriptor, buffer, size);
    const off_t left = target.after - target.delivered;
    if (left <= 0) {
        target.failed = true;
        errno = EIO;
        return -1;
    }
    if (static_cast<off_t>(size) > left) size = static_cast<size_t>(left);
    const ssize_t got = realRead()(descriptor, buffer, size);
    if (got > 0) target.delivered += got;
    return got;
}

// The checked variant that fortified builds call instead of read(). Its name
// is the C library's own, so the shim must use it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" ssize_t __read_chk(int descriptor, void* buffer, size_t size, size_t bufferSize) {
    if (size > bufferSize) std::abort();
    return read(descriptor, buffer, size);
}
