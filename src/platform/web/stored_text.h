#pragma once
// How bytes are kept in browser storage, which holds text only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

bool IsValidUtf8(std::string_view s);
std::string Base64(const std::string& bytes);

// "t" and the text itself when it is valid UTF-8, else "b" and its base64.
std::string EncodeStoredValue(const std::string& bytes);
// Nullopt for anything EncodeStoredValue cannot have written.
std::optional<std::string> DecodeStoredValue(const std::string& stored);

// A name as part of a storage key: letters, digits, '_', '-', '.' (and '/' when asked) as they
// are, every other byte as %XX, so no two names share a key and none contains a separator.
std::string EscapeStorageName(const std::string& name, bool keepSlash);

}  // namespace platform
