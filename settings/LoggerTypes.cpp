#include "settings/LoggerTypes.h"
