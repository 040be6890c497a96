#pragma once

// The engine's errors, for the file layer that sits beside the public interface; they are
// defined with the container, the lowest layer that throws them.
#include "workbook/container/format_error.h"
