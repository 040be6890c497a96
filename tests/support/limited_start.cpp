// Becomes another program under the limits a program test asks for, which it keeps through exec:
//   limited_start [--file-size <bytes>] [--no-sockets] -- <program> <arguments>...
// --file-size: every file the program writes stops growing at that many bytes, as on a full disk
// (a write past it fails instead of raising SIGXFSZ). --no-sockets: every socket() call fails
// with EMFILE, as when a process has no descriptor left (the programs' windows are sockets).
// Exit status 125 when a limit cannot be set, 127 when the program cannot be run, 2 for a wrong
// command line.
//
// Linux-only by nature: rlimits and a seccomp filter, set in this process before it execs.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Makes every later socket() call of this process and the programs it runs fail with EMFILE,
// through a seccomp filter, which outlives exec.
bool RefuseSockets() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool LimitFileSize(const char* bytes) {
    char* end = nullptr;
    const long long size = std::strtoll(bytes, &end, 10);
    if (end == bytes || *end != '\0' || size < 0) return false;
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
    const rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--file-size") == 0 && i + 1 < argc) {
            if (!LimitFileSize(argv[++i])) return 125;
        } else if (std::strcmp(argv[i], "--no-sockets") == 0) {
            if (!RefuseSockets()) return 125;
        } else {
            std::fprintf(stderr, "limited_start: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "limited_start: no program after --\n");
        return 2;
    }
    ::execv(argv[i + 1], argv + i + 1);
    return 127;
}
