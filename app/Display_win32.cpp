/*
 * Reports a display as present every time, leaving `reason` untouched.
 */
#include "app/Program.h"

bool DisplayAvailable(QString& /*reason*/)
{
    return true;
}
