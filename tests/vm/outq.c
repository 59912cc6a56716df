/* Guest helper of the transmit scenario: samples a tty's transmit queue
 * (TIOCOUTQ) while process PID lives, and prints the most it held.
 *     outq DEVICE PID */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: outq DEVICE PID\n");
        return 2;
    }
    /* Root passes the program's TIOCEXCL; a second descriptor changes nothing on the line. */
    int fd = open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    pid_t pid = (pid_t)atoi(argv[2]);
    int most = 0;
    long samples = 0;
    const struct timespec tick = {0, 500000};
    while (kill(pid, 0) == 0) {
        int unsent = 0;
        if (ioctl(fd, TIOCOUTQ, &unsent) == 0 && unsent > most)
            most = unsent;
        ++samples;
        nanosleep(&tick, NULL);
    }
    printf("outq max %d samples %ld\n", most, samples);
    return 0;
}
