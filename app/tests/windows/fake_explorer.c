/* Stands in for explorer.exe: writes its raw command line, as UTF-8, to the file that VORN_FAKE_EXPLORER_LOG
 * names. */
#include <windows.h>

int wmain(void) {
    wchar_t log[32768];
    if (!GetEnvironmentVariableW(L"VORN_FAKE_EXPLORER_LOG", log, 32768)) return 2;
    const wchar_t* line = GetCommandLineW();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
    char* text = (char*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)bytes);
    if (!text) return 3;
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text, bytes, NULL, NULL);
    HANDLE f = CreateFileW(log, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    BOOL ok = WriteFile(f, text, (DWORD)(bytes - 1), &written, NULL);
    CloseHandle(f);
    return ok ? 0 : 5;
}
