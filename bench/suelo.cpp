// Does nothing but start and exit, linked like the programs.
#include <iostream>

int main() {
    std::cout.flush();
    return 0;
}
