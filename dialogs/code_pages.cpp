// Code page enumeration over KTEnumerateEncInfo; nothing the class library throws leaves these functions.
#include "dialogs/code_pages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/ktobj.h"
#include "platform/ktsys.h"

namespace kel {
namespace {

constexpr uint32_t kNameMaxChars = sizeof(CodePageEntry::name) - 1;
static_assert(kNameMaxChars == 24, "a code page name holds 24 characters");

// The first enumeration call, which asks only for the number of entries.
uint32_t CountEntries(int32_t& count) {
    const int32_t answer = KTEnumerateEncInfo(&count, nullptr);
    return answer == KT_ENCINFO_COUNT ? kCodePagesOk : static_cast<uint32_t>(answer);
}

template <typename F>
uint32_t Guarded(F body) {
    try {
        return body();
    } catch (const kt::ResultException& e) {
        return static_cast<uint32_t>(e.getResult());
    } catch (...) {
        return kCodePagesFailed;
    }
}

}  // namespace

uint32_t GetCodePageCount(uint32_t* count) {
    return Guarded([&] {
        int32_t n = 0;
        const uint32_t result = CountEntries(n);
        if (result == kCodePagesOk) *count = static_cast<uint32_t>(std::max<int32_t>(n, 0));
        return result;
    });
}

uint32_t GetCodePages(CodePageEntry* entries, std::size_t capacity) {
    return Guarded([&] {
        int32_t n = 0;
        const uint32_t result = CountEntries(n);
        if (result != kCodePagesOk) return result;
        if (n <= 0) return kCodePagesOk;

        std::unique_ptr<KTEncInfo[]> infos(new (std::nothrow) KTEncInfo[static_cast<std::size_t>(n)]());
        if (!infos) return kCodePagesNoMemory;
        int32_t filled = n;
        const int32_t answer = KTEnumerateEncInfo(&filled, infos.get());
        if (answer < 0) return static_cast<uint32_t>(answer);

        const std::size_t usable = std::min(
            {static_cast<std::size_t>(n), static_cast<std::size_t>(std::max(filled, 0)), capacity});
        for (std::size_t i = 0; i < usable; ++i) {
            char name[kNameMaxChars + 1] = {};
            // The limit is in bytes of the ANSI code page, so a double-byte name is cut at 24 bytes, whole
            // characters only.
            if (infos[i].name != nullptr && KTStrLenW(infos[i].name) > 0) {
                KTUnicodeToAnsi(name, infos[i].name, static_cast<int32_t>(kNameMaxChars));
            }
            KTStrCpyA(entries[i].name, name);
            entries[i].codePage = infos[i].codePage;
        }
        return kCodePagesOk;
    });
}

}  // namespace kel
