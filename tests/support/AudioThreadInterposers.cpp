// The blocking calls and the file calls, defined here for every caller in the process (see
// AudioThreadGuard.h), each held against a thread the guard watches and then made as the system
// makes it. The framework's message posts are wrapped at link time instead: the framework is part
// of the program, so no dynamic lookup could reach them.
#include "AudioThreadGuard.h"
#include "NextDefinition.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

using Offence = AudioThreadGuard::Offence;

// Declares the definition of name with the system's prototype (its parameters as declared, an
// exception specification where the system gives one), noting the offence before the call.
#define ZEL_CAUGHT(noteCall, result, name, parameters, arguments, ...)                          \
    ZEL_GUARD_CODE result name parameters __VA_ARGS__                                           \
    {                                                                                          \
        static std::atomic<void*> next { nullptr };                                \
        noteCall;                                                                              \
        return nextDefinition<result (*) parameters> (next, #name) arguments;                                         \
    }

// The variadic part carries the result, name, parameter list, argument list and, where given,
// noexcept; the inner parentheses keep the commas of a parameter list from splitting it. ZEL_WAIT
// (int, sem_wait, (sem_t* s), (s)) becomes int sem_wait (sem_t* s), which notes a blockingWait,
// looks up "sem_wait" through its own static next and calls the result with s. The note depends on
// neither the arguments nor the outcome: a poll with a timeout of 0 is noted, and so is a timed
// lock that is free, since mayTakeFreeLock is not asked here. No parameter may be called next,
// because the body declares that name.
#define ZEL_WAIT(...) ZEL_CAUGHT (AudioThreadGuard::note (Offence::blockingWait), __VA_ARGS__)
// Expands as ZEL_WAIT does, with fileAccess as the offence. What a descriptor refers to is not
// looked at, so a read, write or close on a pipe or socket is noted as well, and so is a call that
// then fails, such as access on a missing path. The forwarded call is the last thing the body
// does, so its result and errno reach the caller as the system left them. A trailing noexcept has
// to agree with the system header, since a redeclaration may not change the exception
// specification. Parameters say struct stat and struct statfs because functions of the same names
// hide the types.
#define ZEL_FILE(...) ZEL_CAUGHT (AudioThreadGuard::note (Offence::fileAccess), __VA_ARGS__)

// A lock that may be taken when it is free (AudioThreadGuard::mayTakeFreeLock): tried first there,
// an offence only when busy. Whatever else trying answers (taken, or a fault such as a recursive
// count at its limit) is what the blocking call would have answered.
#define ZEL_LOCK(name, tryName, type)                                                         \
    ZEL_GUARD_CODE int name (type* lock) noexcept                                              \
    {                                                                                          \
        static std::atomic<void*> next { nullptr };                                \
        if (AudioThreadGuard::mayTakeFreeLock())                                               \
            if (const int tried = tryName (lock); tried != EBUSY)                              \
                return tried;                                                                  \
                                                                                               \
        AudioThreadGuard::note (Offence::blockingWait);                                        \
        return nextDefinition<int (*) (type*)> (next, #name) (lock);                                            \
    }

// C linkage keeps each symbol equal to the name written in its macro, which is also the string
// looked up. The posts at the end depend on it most: their names are already mangled, and mangling
// them again would leave the linker's __wrap_ and __real_ symbols unmatched. A std::function
// passed by value travels as an address in this ABI, so void* fits callAsync too. In the open
// family, O_TMPFILE is compared as a whole mask because it contains the O_DIRECTORY bit: a plain
// O_DIRECTORY open must not read a mode that was never passed, and forwards 0 instead.
extern "C"
{
// With mayTakeFreeLock true and the mutex free, the try returns 0: the caller holds the lock and
// nothing is noted. If another thread holds it, the try returns EBUSY, the wait is noted and the
// system's blocking call follows; it stays noted even if the holder lets go in between. With
// mayTakeFreeLock false there is no try, so a free mutex is noted too. An error-checking mutex the
// caller already holds also answers EBUSY, and the blocking call then supplies the proper EDEADLK.
// The try functions must stay undefined here, or the try itself could be noted. The read-write
// locks below follow the same path.
ZEL_LOCK (pthread_mutex_lock, pthread_mutex_trylock, pthread_mutex_t)
ZEL_LOCK (pthread_rwlock_rdlock, pthread_rwlock_tryrdlock, pthread_rwlock_t)
ZEL_LOCK (pthread_rwlock_wrlock, pthread_rwlock_trywrlock, pthread_rwlock_t)
ZEL_WAIT (int, pthread_mutex_timedlock, (pthread_mutex_t* m, const timespec* t), (m, t), noexcept)
ZEL_WAIT (int, pthread_mutex_clocklock, (pthread_mutex_t* m, clockid_t c, const timespec* t), (m, c, t), noexcept)
ZEL_WAIT (int, pthread_rwlock_timedrdlock, (pthread_rwlock_t* l, const timespec* t), (l, t), noexcept)
ZEL_WAIT (int, pthread_rwlock_timedwrlock, (pthread_rwlock_t* l, const timespec* t), (l, t), noexcept)
ZEL_WAIT (int, pthread_rwlock_clockrdlock, (pthread_rwlock_t* l, clockid_t c, const timespec* t), (l, c, t), noexcept)
ZEL_WAIT (int, pthread_rwlock_clockwrlock, (pthread_rwlock_t* l, clockid_t c, const timespec* t), (l, c, t), noexcept)
ZEL_WAIT (int, sem_wait, (sem_t* s), (s))
ZEL_WAIT (int, sem_timedwait, (sem_t* s, const timespec* t), (s, t))
ZEL_WAIT (int, sem_clockwait, (sem_t* s, clockid_t c, const timespec* t), (s, c, t))
ZEL_WAIT (int, pthread_join, (pthread_t t, void** r), (t, r))
ZEL_WAIT (int, nanosleep, (const timespec* t, timespec* r), (t, r))
ZEL_WAIT (int, clock_nanosleep, (clockid_t c, int f, const timespec* t, timespec* r), (c, f, t, r))
ZEL_WAIT (int, usleep, (useconds_t u), (u))
ZEL_WAIT (int, poll, (pollfd* f, nfds_t n, int t), (f, n, t))
ZEL_WAIT (int, ppoll, (pollfd* f, nfds_t n, const timespec* t, const sigset_t* s), (f, n, t, s))
ZEL_WAIT (int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t), (n, r, w, e, t))

// The condition calls, at the version of today's condition layout.
#define ZEL_CONDITION(name, parameters, arguments)                                             \
    ZEL_GUARD_CODE int name parameters                                                         \
    {                                                                                          \
        static std::atomic<void*> next { nullptr };                                \
        AudioThreadGuard::note (Offence::blockingWait);                                        \
        return nextDefinition<int (*) parameters> (next, #name, "GLIBC_2.3.2") arguments;                         \
    }

ZEL_CONDITION (pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
ZEL_CONDITION (pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t), (c, m, t))
ZEL_CONDITION (pthread_cond_clockwait, (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const timespec* t), (c, m, k, t))

ZEL_FILE (FILE*, fopen, (const char* p, const char* m), (p, m))
ZEL_FILE (FILE*, fopen64, (const char* p, const char* m), (p, m))
ZEL_FILE (int, fclose, (FILE* f), (f))
ZEL_FILE (std::size_t, fread, (void* b, std::size_t s, std::size_t n, FILE* f), (b, s, n, f))
ZEL_FILE (std::size_t, fwrite, (const void* b, std::size_t s, std::size_t n, FILE* f), (b, s, n, f))
ZEL_FILE (ssize_t, read, (int fd, void* b, std::size_t n), (fd, b, n))
ZEL_FILE (ssize_t, write, (int fd, const void* b, std::size_t n), (fd, b, n))
ZEL_FILE (ssize_t, pread, (int fd, void* b, std::size_t n, off_t o), (fd, b, n, o))
ZEL_FILE (ssize_t, pread64, (int fd, void* b, std::size_t n, off64_t o), (fd, b, n, o))
ZEL_FILE (ssize_t, pwrite, (int fd, const void* b, std::size_t n, off_t o), (fd, b, n, o))
ZEL_FILE (ssize_t, pwrite64, (int fd, const void* b, std::size_t n, off64_t o), (fd, b, n, o))
ZEL_FILE (off_t, lseek, (int fd, off_t o, int w), (fd, o, w), noexcept)
ZEL_FILE (off64_t, lseek64, (int fd, off64_t o, int w), (fd, o, w), noexcept)
ZEL_FILE (int, close, (int fd), (fd))
ZEL_FILE (int, fsync, (int fd), (fd))
ZEL_FILE (int, ftruncate, (int fd, off_t l), (fd, l), noexcept)
ZEL_FILE (int, stat, (const char* p, struct stat* s), (p, s), noexcept)
ZEL_FILE (int, stat64, (const char* p, struct stat64* s), (p, s), noexcept)
ZEL_FILE (int, lstat, (const char* p, struct stat* s), (p, s), noexcept)
ZEL_FILE (int, fstat, (int fd, struct stat* s), (fd, s), noexcept)
ZEL_FILE (int, statfs, (const char* p, struct statfs* s), (p, s), noexcept)
ZEL_FILE (int, access, (const char* p, int m), (p, m), noexcept)
ZEL_FILE (int, unlink, (const char* p), (p), noexcept)
ZEL_FILE (int, rename, (const char* a, const char* b), (a, b), noexcept)
ZEL_FILE (int, mkdir, (const char* p, mode_t m), (p, m), noexcept)
ZEL_FILE (int, rmdir, (const char* p), (p), noexcept)
ZEL_FILE (DIR*, opendir, (const char* p), (p))
ZEL_FILE (dirent*, readdir, (DIR* d), (d), noexcept)
ZEL_FILE (int, closedir, (DIR* d), (d))
ZEL_FILE (ssize_t, readlink, (const char* p, char* b, std::size_t n), (p, b, n), noexcept)

// open takes its mode only with O_CREAT or O_TMPFILE.
#define ZEL_OPEN(name, parameters, arguments, last)                                            \
    ZEL_GUARD_CODE int name parameters                                                         \
    {                                                                                          \
        static std::atomic<void*> next { nullptr };                                \
        AudioThreadGuard::note (Offence::fileAccess);                                          \
        va_list rest;                                                                          \
        va_start (rest, last);                                                                 \
        const auto mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg (rest, unsigned) : 0u; \
        va_end (rest);                                                                         \
        return nextDefinition<int (*) parameters> (next, #name) arguments;                                         \
    }

ZEL_OPEN (open, (const char* path, int flags, ...), (path, flags, mode), flags)
ZEL_OPEN (open64, (const char* path, int flags, ...), (path, flags, mode), flags)
ZEL_OPEN (openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode), flags)

//==============================================================================
// The framework's posts, as our code and the framework's other modules call them (--wrap).
// Pointers are passed as void*: the real functions are reached by their symbols, so only the
// calling convention has to match.
#define ZEL_POST(result, name, parameters, arguments)                                          \
    result __real_##name parameters;                                                           \
    ZEL_GUARD_CODE result __wrap_##name parameters                                             \
    {                                                                                          \
        AudioThreadGuard::note (Offence::messagePost);                                         \
        return __real_##name arguments;                                                        \
    }

ZEL_POST (bool, _ZN4juce14MessageManager11MessageBase4postEv, (void* self), (self))
ZEL_POST (bool, _ZN4juce14MessageManager9callAsyncESt8functionIFvvEE, (void* function), (function))
ZEL_POST (void, _ZN4juce12AsyncUpdater18triggerAsyncUpdateEv, (void* self), (self))
ZEL_POST (void, _ZN4juce17ChangeBroadcaster17sendChangeMessageEv, (void* self), (self))
ZEL_POST (void, _ZNK4juce15MessageListener11postMessageEPNS_7MessageE, (const void* self, void* message), (self, message))
ZEL_POST (void, _ZNK4juce17ActionBroadcaster17sendActionMessageERKNS_6StringE, (const void* self, const void* text), (self, text))
}
