// lxview-docs: writes lxview's man page or its bash completion, drawn from the
// option table, into a file for the build to install beside lxview.

#include "OptionDocs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int aArgc, char** aArgv)
{
    std::string lText;
    if (aArgc == 4 && std::strcmp(aArgv[1], "man") == 0)
    {
        lText = LxView::ManPage(aArgv[2]);
    }
    else if (aArgc == 3 && std::strcmp(aArgv[1], "bash-completion") == 0)
    {
        lText = LxView::BashCompletion();
    }
    else
    {
        std::fputs("usage: lxview-docs man VERSION FILE | bash-completion FILE\n", stderr);
        return 2;
    }
    std::ofstream lFile(aArgv[aArgc - 1], std::ios::binary | std::ios::trunc);
    lFile << lText;
    lFile.close();
    if (!lFile)
    {
        std::fprintf(stderr, "lxview-docs: cannot write '%s'\n", aArgv[aArgc - 1]);
        return 1;
    }
    return 0;
}
