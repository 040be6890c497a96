#pragma once

// The byte span and little-endian helpers, for the file layer that sits beside the public
// interface; they are defined with the record layer.
#include "workbook/records/byte_io.h"
