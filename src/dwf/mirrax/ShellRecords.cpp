#include "dwf/mirrax/ShellRecords.h"
