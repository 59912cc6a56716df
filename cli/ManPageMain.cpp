// wirescribe-manpage: writes the manual page wirescribe-cli(1) from the table
// that --help shows (cli/Help.cpp). The build runs it; nothing installs it.
//
//   wirescribe-manpage OUTPUT VERSION DATE

#include "cli/Help.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: wirescribe-manpage OUTPUT VERSION DATE\n", stderr);
        return 2;
    }
    const std::string page = ManPage(argv[2], argv[3]);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "wirescribe-manpage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
