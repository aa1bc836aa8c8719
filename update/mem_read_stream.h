// Moved to archive/; this path stays for the files that still include it here.
#pragma once

#include "archive/mem_read_stream.h"
