#include "os/thread_name.h"

#include <windows.h>

#include <string>

namespace vorn::os {

void set_current_thread_name(const char* name) {
    // SetThreadDescription exists from Windows 10 1607 on; looked up so older systems still load the library.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto fn = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!fn) return;
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    fn(GetCurrentThread(), wide.c_str());
}

}  // namespace vorn::os
