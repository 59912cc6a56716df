#include "serial/Comm32Pas.h"
