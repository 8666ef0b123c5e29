// Every shipped binary carries the project's version, in English and Japanese, as Windows Installer and Explorer
// read it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel_version.h"

namespace {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = L"";
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// Used for the trace labels only: each UTF-16 unit from 0x80 up becomes one '?', so the result
// can't be turned back into a path.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Call load first and go on only if it returns true, since the other two methods query the bytes
// it put in data. The pointer from fixed points into that buffer, so it lasts only until data is
// resized or destroyed.
struct VersionInfo {
    std::vector<BYTE> data;

    bool load(const std::wstring& path) {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        if (size == 0) return false;
        data.resize(size);
        return GetFileVersionInfoW(path.c_str(), 0, size, data.data()) != FALSE;
    }
    const VS_FIXEDFILEINFO* fixed() {
        void* block = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), L"\\", &block, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(block);
    }
    // The language is eight hex digits as the resource spells them: 040904B0 is language 0x0409
    // (US English) with code page 0x04B0, which is 1200, Unicode.
    std::wstring text(const wchar_t* language, const wchar_t* name) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\") + language + L"\\" + name;
        void* block = nullptr;
        UINT length = 0;
        // A lookup that fails yields a marker instead of an empty string, so a failed comparison
        // shows that the string was absent.
        if (!VerQueryValueW(data.data(), path.c_str(), &block, &length) || length == 0) return L"(missing)";
        return static_cast<const wchar_t*>(block);
    }
};

TEST(VersionResource, EveryShippedBinaryCarriesTheProjectVersion) {
    struct Binary {
        const wchar_t* file;
        DWORD type;
    };
    const Binary binaries[] = {
        {L"kelsetup.dll", VFT_DLL},           {L"kelsetupimpl.dll", VFT_DLL},         {L"ktsys.dll", VFT_DLL},
        {L"ktmsg.dll", VFT_DLL},              {L"ktobj.dll", VFT_DLL},                {L"kelodbc.exe", VFT_APP},
        {L"kelsiminstall.exe", VFT_APP},      {L"simengine\\kelutil.dll", VFT_DLL},
        {L"simengine\\kelcore.dll", VFT_DLL}, {L"simengine\\kelodbc.dll", VFT_DLL},
    };
    // MAKELONG takes the low word first, so the major number lands in the high word: 2.5 would
    // give 0x00020005.
    const DWORD expectedMs = MAKELONG(KEL_VERSION_MINOR, KEL_VERSION_MAJOR);
    const DWORD expectedLs = MAKELONG(KEL_VERSION_BUILD, KEL_VERSION_PATCH);
    for (const Binary& b : binaries) {
        SCOPED_TRACE(Narrow(b.file));
        VersionInfo info;
        // ASSERT leaves the whole test, so binaries later in the table go unchecked after a
        // failure here.
        ASSERT_TRUE(info.load(ProgramFolder() + b.file)) << "no version resource, error " << GetLastError();
        const VS_FIXEDFILEINFO* fixed = info.fixed();
        ASSERT_NE(nullptr, fixed);
        EXPECT_EQ(expectedMs, fixed->dwFileVersionMS);
        EXPECT_EQ(expectedLs, fixed->dwFileVersionLS);
        EXPECT_EQ(expectedMs, fixed->dwProductVersionMS);
        EXPECT_EQ(expectedLs, fixed->dwProductVersionLS);
        EXPECT_EQ(b.type, fixed->dwFileType);

        std::wstring file = b.file;
        // Drops the subfolder: simengine\kelutil.dll becomes kelutil.dll, while a bare name stays
        // whole because npos + 1 is 0.
        file = file.substr(file.find_last_of(L'\\') + 1);
        for (const wchar_t* language : {L"040904B0", L"041104B0"}) {
            SCOPED_TRACE(Narrow(language));
            EXPECT_EQ(KEL_VERSION_WSTRING, info.text(language, L"FileVersion"));
            EXPECT_EQ(KEL_VERSION_WSTRING, info.text(language, L"ProductVersion"));
            EXPECT_EQ(L"Kel ODBC Engine Interface", info.text(language, L"ProductName"));
            EXPECT_EQ(file, info.text(language, L"OriginalFilename"));
            // Without this, a description absent in one language would pass the comparison below,
            // as the marker differs from real text.
            EXPECT_NE(L"(missing)", info.text(language, L"FileDescription"));
        }
        // The Japanese description is Japanese text, not a copy of the English one.
        EXPECT_NE(info.text(L"040904B0", L"FileDescription"), info.text(L"041104B0", L"FileDescription"));
    }
}

}  // namespace
