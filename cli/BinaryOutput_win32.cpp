#include "cli/BinaryOutput.h"

#include <fcntl.h>
#include <io.h>

void SetBinaryOutput(std::FILE* file)
{
    std::fflush(file);
    _setmode(_fileno(file), _O_BINARY);
}
