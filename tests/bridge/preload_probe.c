/* Loaded with LD_PRELOAD: leaves a mark where CORVANE_PRELOAD_MARK says, so a
   test sees whether a program ran code of the caller's choosing. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMark(void)
{
    const char* mark = getenv("CORVANE_PRELOAD_MARK");
    if (mark) {
        int fd = open(mark, O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0)
            close(fd);
    }
}
