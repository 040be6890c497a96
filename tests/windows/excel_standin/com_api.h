#pragma once

// The stand-in is a Windows-only test tool: it includes the system's COM headers itself, trimmed
// as the product's wrapper trims them (min and max stay functions; DeleteFile and SendMessage stay
// out of the way of the seam's functions of the same names).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>
#undef SendMessage
#undef DeleteFile
