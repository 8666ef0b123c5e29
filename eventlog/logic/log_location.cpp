// Where the Kel log file lives, and the level-by-level creation of its directory.
#include "eventlog/logic/log_location.h"

#include <new>

namespace kel {

namespace {

// "Already exists" covers a level that another process created after the Exists check. "Access
// denied" lets the walk go on to deeper levels, which may still be creatable.
bool Tolerated(int32_t result) {
    return result == kResultOk || result == kResultAlreadyExists || result == kResultAccessDenied;
}

std::u16string DefaultLogDirectory(LogLocationServices& services) {
    if (auto data = services.InstallData()) return *data + u"\\logs";
    if (auto dir = services.InstallDir()) return *dir + u"\\logs";
    // The Windows directory gets no "\logs", and neither does the last resort "C:", which
    // LogFilePath turns into "C:\kel.log".
    if (auto windows = services.WindowsDirectory()) return *windows;
    return u"C:";
}

}  // namespace

std::u16string ResolveLogDirectory(LogLocationServices& services) {
    std::u16string directory;
    if (auto stored = services.StoredDirectory()) {
        directory = *stored;
    } else {
        directory = DefaultLogDirectory(services);
        if (!services.StoreDirectory(directory)) return directory;
    }
    // Gives back no result, so the directory is returned even when it could not be created.
    services.CreateDirectoryPath(directory);
    return directory;
}

std::u16string LogFilePath(std::u16string_view directory, const char16_t* fileName) {
    std::u16string path(directory);
    path += u'\\';
    path += fileName ? fileName : kDefaultLogFileName;
    return path;
}

int32_t CreateDirectoryLevels(DirectoryServices& services, std::u16string_view path) {
    try {
        std::u16string copy(path);
        if (services.Exists(copy)) return kResultOk;
        const int32_t whole = services.Create(copy);
        if (Tolerated(whole)) return whole;

        std::size_t position = 0;
        for (;;) {
            const std::size_t separator = copy.find_first_of(u"\\/", position);
            const std::u16string level = separator == std::u16string::npos ? copy : copy.substr(0, separator + 1);
            int32_t result = kResultOk;
            if (!services.Exists(level)) {
                result = services.Create(level);
                if (!Tolerated(result)) return result;
            }
            if (separator == std::u16string::npos) return result;
            position = separator + 1;
        }
    } catch (const std::bad_alloc&) {
        return kResultFail;
    }
}

}  // namespace kel
