/* alterna N DIR:PROGRAM...: runs each PROGRAM (with the seed 5, output discarded, in its DIR)
 * N times, one after another in turn, the order reversed every other round, and prints the
 * median and quartiles of each one's wall time. Interleaved runs see the same state of the
 * machine, which a series of runs of one program after another does not. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double corre(const char *dir, char *programa) {
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    const pid_t p = fork();
    if (p == 0) {
        char *argv[] = {programa, "5", NULL};
        const int nulo = open("/dev/null", O_WRONLY);
        if (chdir(dir) != 0 || nulo < 0 || dup2(nulo, 1) < 0)
            _exit(127);
        execv(programa, argv);
        _exit(127);
    }
    int estado = 0;
    if (p < 0 || waitpid(p, &estado, 0) != p || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        fprintf(stderr, "alterna: %s failed in %s\n", programa, dir);
        exit(1);
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    return (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6;
}

static int compara(const void *x, const void *y) {
    const double a = *(const double *)x, b = *(const double *)y;
    return (a > b) - (a < b);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "alterna N DIR:PROGRAM...\n");
        return 2;
    }
    const int n = atoi(argv[1]), k = argc - 2;
    char **dir = calloc((size_t)k, sizeof *dir), **programa = calloc((size_t)k, sizeof *programa);
    double *t = calloc((size_t)n * (size_t)k, sizeof *t);
    for (int j = 0; j < k; ++j) {
        dir[j] = argv[2 + j];
        char *dos_puntos = strchr(dir[j], ':');
        if (dos_puntos == NULL) {
            fprintf(stderr, "alterna: %s is not DIR:PROGRAM\n", dir[j]);
            return 2;
        }
        *dos_puntos = '\0';
        programa[j] = dos_puntos + 1;
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < k; ++c) {
            const int j = i % 2 ? k - 1 - c : c;
            t[j * n + i] = corre(dir[j], programa[j]);
        }
    for (int j = 0; j < k; ++j) {
        double *u = t + j * n;
        qsort(u, (size_t)n, sizeof *u, compara);
        printf("%s in %s: median %.4f ms (quartiles %.4f, %.4f)\n", programa[j], dir[j], u[n / 2],
               u[n / 4], u[3 * n / 4]);
    }
    return 0;
}
