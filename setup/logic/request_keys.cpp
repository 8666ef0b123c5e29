// The keys of a request: known, unknown (with the nearest known key), or refused.
#include "setup/logic/request_keys.h"

#include <algorithm>

#include "setup/logic/attributes.h"

namespace kel {
namespace {

// Bytes outside A to Z, accented letters included, come back unchanged, so two spellings of such a
// letter count as different.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits between a and b, ASCII letter case ignored, where two neighbours swapped count one (optimal string
// alignment distance).
std::size_t Distance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // d[i][j] holds the edits between the first i characters of a and the first j of b; row and
    // column 0 stand for an empty prefix, which costs the other's whole length.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Both prefixes need two characters before a swap can be looked at. "Sevrer" against
            // "Server" costs 2 by changes alone, but d[2][2] + 1 = 1 here.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// Both tests must hold: a key in the table whose length the library does not read counts as
// unknown.
bool IsReadKey(const std::string& key) {
    return IsReadKeywordLength(key.size()) && LookupAttributeKey(key.c_str(), key.size()) >= 0;
}

// The keys the library reads from a request, for the reason's list.
std::string ReadKeys() {
    std::string keys;
    for (const char* key : AttributeKeyTable) {
        if (IsReadKey(key) && !SameIgnoringAsciiCase(key, AttributeKeyTable[kDriver]))
            keys += (keys.empty() ? "" : ", ") + std::string(key);
    }
    return keys;
}

}  // namespace

std::string NearestReadKey(const std::string& key) {
    // Starting best one above the limit lets the strict comparison below enforce it: a
    // four-character key starts at 2, so only distances 0 and 1 are taken. On a tie the key
    // earlier in the table stays.
    const std::size_t allowed = key.size() <= 4 ? 1 : 2;
    std::string nearest;
    std::size_t best = allowed + 1;
    for (const char* known : AttributeKeyTable) {
        // Driver is never suggested, since CheckRequestKeys would refuse it on the next try.
        if (!IsReadKey(known) || SameIgnoringAsciiCase(known, AttributeKeyTable[kDriver])) continue;
        const std::size_t distance = Distance(key, known);
        if (distance < best) {
            best = distance;
            nearest = known;
        }
    }
    return nearest;
}

KeyCheck CheckRequestKeys(const std::vector<RequestAttribute>& attributes, bool keepUnknown, const CodePage& page) {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const std::string& key = attributes[i].key;
        const std::string shown = ShownText(key, page);
        // Must come before the IsReadKey test: Driver has its own place in the table and could
        // pass there as a key like the others.
        if (SameIgnoringAsciiCase(key, AttributeKeyTable[kDriver])) {
            return {KeyVerdict::Refused,
                    "Driver: the setup library ignores Driver in a request (the data source gets the driver "
                    "entry the request is made through, whatever library Driver names); leave Driver out"};
        }
        if (IsReadKey(key)) continue;
        if (!keepUnknown) {
            const std::string nearest = NearestReadKey(key);
            return {KeyVerdict::Unknown, shown + ": " +
                                             (nearest.empty() ? std::string("the setup library reads no such key")
                                                              : "did you mean " + nearest + "?") +
                                             " (it reads " + ReadKeys() + ")"};
        }
        // Only unknown keys that are being kept get here, each compared with those before it, so
        // the later of two is the one reported.
        for (std::size_t j = 0; j < i; ++j) {
            if (SameIgnoringAsciiCase(key, attributes[j].key))
                return {KeyVerdict::Refused, "the key " + shown + " is given twice: give it once"};
        }
    }
    // The default verdict is Read with no reason; an empty request ends here too.
    return {};
}

}  // namespace kel
