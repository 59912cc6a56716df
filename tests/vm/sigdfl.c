/* Guest helper: runs a program with SIGINT and SIGQUIT at their defaults.
 * A shell's asynchronous commands start with them ignored, and the program
 * keeps an ignored SIGINT ignored, as nohup expects.
 *     sigdfl PROGRAM [ARGUMENT]... */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: sigdfl PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
}
