/* The floor of every whole-process timing: a process that starts and exits. */
int main(void) {
    return 0;
}
