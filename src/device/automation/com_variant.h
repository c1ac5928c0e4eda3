// Conversions between the program's values and COM's VARIANT and BSTR, for client and server.
#pragma once

// Conversions between the program's values and COM's VARIANT and BSTR, shared by the COM client
// backend and the emulated register's COM server. Text is code page 1251 on the program's side.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "device/automation/variant.h"

namespace tillora {

std::wstring Widen(const std::string& text);
std::string Narrow(const wchar_t* text, size_t size);
std::string Narrow(BSTR text);
// The code and the system's words for it.
std::string DescribeHResult(HRESULT hr);

// Fills an empty VARIANT; the caller clears it.
void ToVariant(const TVariant& value, VARIANT& out);
// A plain value or one behind a reference; EAutomationError for a type with no program value.
TVariant FromVariant(const VARIANT& in);

}  // namespace tillora
