/*
 * Pins the errno to error code table, the read or write split of EIO and the last error kept per
 * thread. The expected codes are literals, and several errno values may share one: EACCES and
 * EPERM both give 5.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

TEST(OsError, MapsErrnoToTheCodesTheEngineTests) {
    struct Case {
        int err;
        uint32_t code;
    };
    const Case cases[] = {
        {0, 0},        {ENOENT, 2},   {ENOTDIR, 3},  {EMFILE, 4},    {EACCES, 5},       {EPERM, 5},
        {EBADF, 6},    {ENOMEM, 8},   {EXDEV, 17},   {EROFS, 19},    {ENOMEDIUM, 21},   {EBUSY, 32},
        {EAGAIN, 33},  {ENOTSUP, 50}, {EEXIST, 80},  {EINVAL, 87},   {EPIPE, 109},      {ENOSPC, 112},
        {EDQUOT, 112}, {ENOTEMPTY, 145}, {ENAMETOOLONG, 206}, {EFBIG, 223}, {ELOOP, 1921}, {EHOSTDOWN, 31},
    };
    for (const Case& c : cases) EXPECT_EQ(OsErrorFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(OsError, IoErrorsAreReadOrWriteFaults) {
    EXPECT_EQ(OsErrorFromErrno(EIO), 30u);
    EXPECT_EQ(OsErrorFromErrno(EIO, IoDirection::Reading), 30u);
    EXPECT_EQ(OsErrorFromErrno(EIO, IoDirection::Writing), 29u);
}

TEST(OsError, LastErrorBelongsToTheThread) {
    SetLastOsError(0);
    EXPECT_EQ(SetLastOsErrorFromErrno(ENOSPC), 112u);
    uint32_t seenByOther = 1234;
    // The thread must read 0 although this thread just stored 112, and its own 5 must not show up
    // here afterwards. The start value 1234 tells a real 0 from a read that never ran.
    std::thread t([&] {
        seenByOther = GetLastOsError();
        SetLastOsError(5);
    });
    t.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(GetLastOsError(), 112u);
}

}  // namespace
}  // namespace platform
