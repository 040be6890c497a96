#pragma once

// The system's object model and automation (COM, IDispatch, VARIANT, BSTR), on top of the one
// place that includes <windows.h>.
#include "winapi/windows_api.h"
// After <windows.h>, which they need.
#include <objbase.h>
#include <oleauto.h>
