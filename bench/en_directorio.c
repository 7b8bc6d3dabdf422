/* en_directorio DIR PROGRAM [ARG...]: runs PROGRAM in DIR, its output discarded, without a
 * shell, so that hyperfine -N can time a program in another directory. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3 || chdir(argv[1]) != 0) {
        fprintf(stderr, "en_directorio: %s\n", argc < 3 ? "DIR PROGRAM [ARG...]" : argv[1]);
        return 127;
    }
    const int nulo = open("/dev/null", O_WRONLY);
    if (nulo >= 0)
        dup2(nulo, 1);
    execv(argv[2], argv + 2);
    perror(argv[2]);
    return 127;
}
