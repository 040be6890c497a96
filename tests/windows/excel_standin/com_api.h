#pragma once

// The stand-in includes the system's COM headers the way the product's Windows backend does.
#include "winapi/automation_api.h"
