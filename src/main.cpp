// Lumeros2 workbench entry point.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "Lumeros2: the workbench window is not part of this build yet.\n");
    return 0;
}
