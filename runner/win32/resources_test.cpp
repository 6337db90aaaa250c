// The resources of the vorn.exe built beside this test program, read as Windows reads them: the icon group 101
// that the window class loads, with its seven sizes; the version blocks of the program, the app and the engine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The name may hold a subfolder, as in data\vorn_app.dll. The separator is kept by the + 1, and a
// path without one gives the bare name, since npos + 1 is 0.
std::wstring programBesideThisOne(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

#pragma pack(push, 2)
// Laid out as the resource stores it, 14 bytes an entry. Without the 2-byte packing an entry would
// be padded to 16 bytes and the first would start at offset 8 instead of 6, so the fields would be
// read from the wrong places.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
// The array is declared with one entry, but count says how many follow in the resource.
struct GroupIconHeader {
    WORD reserved, type, count;
    GroupIconEntry entries[1];
};
#pragma pack(pop)

}  // namespace

TEST(RunnerResources, TheProgramCarriesTheIconGroupItsWindowLoads) {
    const std::wstring exe = programBesideThisOne(L"vorn.exe");
    // Mapped for its resources only: the program's code does not run and its imports are not
    // loaded.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "vorn.exe is not beside the test program (error " << GetLastError() << ")";

    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr) << "no icon group 101";
    // The locked data is part of the mapped module, so it is not freed by itself and must not be
    // used after FreeLibrary.
    const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->type, 1);
    // An assertion that ends the test, because the loop below reads seven entries.
    ASSERT_EQ(header->count, 7);
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
        const GroupIconEntry& e = header->entries[i];
        // The width is one byte and cannot hold 256, which the icon format writes as 0.
        EXPECT_EQ(e.width == 0 ? 256 : e.width, sizes[i]) << i;
        EXPECT_EQ(e.bitCount, 32) << i;
        // Each image is stored as a PNG.
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(e.id), RT_ICON);
        ASSERT_NE(image, nullptr) << i;
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, image)));
        ASSERT_NE(bytes, nullptr) << i;
        // A PNG file starts with the byte 0x89 and then the letters PNG, so the comparison skips
        // the first byte.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 1, 3), "PNG") << i;
    }

    // Windows makes icons of it at the sizes the window class asks for.
    for (int size : {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CXSMICON), 256}) {
        // Loaded without LR_SHARED, so the icon belongs to this test and is destroyed at the end
        // of each round.
        auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
        BITMAP bitmap{};
        // An icon without a colour bitmap has only its mask, which holds two images one above the
        // other; the width is right in both cases.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size) << size;
        // GetIconInfo makes new bitmaps for the caller, and destroying the icon does not free
        // them.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(module);
}

namespace {

// Looks in one fixed string table of the version block. A missing name gives an empty text, so the
// caller's comparison fails with a readable message. The value found points into the block and is
// copied out.
std::wstring versionText(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT size = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &size) || !value) return L"";
    return std::wstring(static_cast<const wchar_t*>(value));
}

std::wstring wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

}  // namespace

// The program, the app and the engine carry version blocks made from the project's version, with a copyright
// line. VORN_TEST_ENGINE names the engine to read (scripts/windows-app-tests gives the deployed one).
TEST(RunnerResources, ProgramAppAndEngineCarryTheProjectVersion) {
    struct Case {
        std::wstring path;
        const wchar_t* originalName;
        DWORD fileType;
    };
    std::vector<Case> cases = {{programBesideThisOne(L"vorn.exe"), L"vorn.exe", VFT_APP},
                               {programBesideThisOne(L"data\\vorn_app.dll"), L"vorn_app.dll", VFT_DLL}};
    // Without the variable only the program and the app are checked.
    if (const char* engine = std::getenv("VORN_TEST_ENGINE")) cases.push_back({wide(engine), L"vorn_native.dll", VFT_DLL});
    for (const Case& c : cases) {
        DWORD ignored = 0;
        // A size of 0 means the file is missing or has no version block; the test ends there and
        // later cases are not read.
        const DWORD size = GetFileVersionInfoSizeW(c.path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version block in " << std::string(c.path.begin(), c.path.end());
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(c.path.c_str(), 0, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        // The result points into block, so it is valid only while block lives.
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
        // Two 16-bit numbers share each 32-bit field, the first in the high half: major 2 and
        // minor 5 would be 0x00020005.
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(VORN_VERSION_MAJOR << 16 | VORN_VERSION_MINOR));
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(VORN_VERSION_PATCH << 16 | VORN_BUILD_NUMBER));
        EXPECT_EQ(fixed->dwFileType, c.fileType);
        EXPECT_EQ(versionText(block, L"FileVersion"), wide(VORN_VERSION_TEXT));
        EXPECT_EQ(versionText(block, L"ProductVersion"), wide(VORN_VERSION_TEXT));
        EXPECT_EQ(versionText(block, L"OriginalFilename"), c.originalName);
        EXPECT_EQ(versionText(block, L"CompanyName"), L"com.pelmora");
        EXPECT_EQ(versionText(block, L"ProductName"), L"vorn");
        EXPECT_NE(versionText(block, L"LegalCopyright").find(L"com.pelmora"), std::wstring::npos);
    }
}
