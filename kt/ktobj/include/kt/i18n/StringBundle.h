// kt::i18n::StringBundle: a named set of texts looked up by key.
#pragma once

#include <kt/Object.h>
#include <kt/String.h>

#include <utility>
#include <vector>

namespace kt {
namespace i18n {

// A bundle is read from "<name>.properties" (or "<name>_<locale>.properties" first, when a locale is given) in
// the folder of ktobj.dll: UTF-8 lines of key=value; blank lines and lines starting with '#' are skipped.
class KTOBJ_API StringBundle : public Object {
 public:
    // A new bundle with one reference for the caller; throws kt::ResultException when no such bundle exists.
    static StringBundle* getBundle(const String& name, const String* locale);

    ~StringBundle() override;
    StringBundle(const StringBundle&) = delete;
    StringBundle& operator=(const StringBundle&) = delete;

    const String& getName() const;
    bool hasString(const String& key) const;
    // Throws kt::ResultException (not found) for a missing key.
    String getString(const String& key) const;

    String toString() const override;

 private:
    explicit StringBundle(const String& name);

    String name_;
    std::vector<std::pair<String, String>> entries_;
};

}  // namespace i18n
}  // namespace kt
