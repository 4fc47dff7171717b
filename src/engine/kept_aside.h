#pragma once
// Copies of unreadable files and values kept aside, by one rule whatever holds them: a copy of
// "<base>" is "<base>.unreadable-YYYYMMDDTHHMMSSZ" (UTC), with "-2", "-3"... added while a name
// is taken, and only the kKeptAsideCopies newest copies of a base stay. Copies already stored
// rely on these names; stamps "YYYYMMDD-HHMMSS" of earlier versions count as copies too.
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::size_t kKeptAsideCopies = 3;
inline constexpr std::string_view kAsideInfix = ".unreadable-";

// UTC seconds, for the stamps of copies.
using AsideClock = std::function<std::time_t()>;
// The system's clock where none is given.
AsideClock OrSystemClock(AsideClock clock);

// "YYYYMMDDTHHMMSSZ".
std::string AsideStamp(std::time_t when);
// The `n`th name (from 1) for a copy of `base` stamped `stamp`.
std::string AsideName(const std::string& base, const std::string& stamp, int n);
bool IsAsideCopyOf(const std::string& name, const std::string& base);
// The copies of `base` among `names`, oldest first: by stamp, then by number.
std::vector<std::string> AsideCopiesOf(const std::vector<std::string>& names,
                                       const std::string& base);

// How a backend holds its copies.
struct AsideSpace {
    enum class Put { Made, Taken, Failed };
    // The names there; those that are no copies of the base are ignored.
    std::function<std::vector<std::string>()> names;
    // Puts the copy under `name`, durably, unless an entry is there already (Taken: the next
    // name is tried). Never replaces an entry.
    std::function<Put(const std::string& name)> put;
    // False when it could not be removed.
    std::function<bool(const std::string& name)> remove;
};

// Puts a new copy of `base` under its first free name stamped `stamp`, then removes the oldest
// copies beyond `keep`, never the new one (a clock set back still keeps what it just kept).
// Returns the new name; empty when it could not be put or no name was free.
std::string KeepAsideCopy(const AsideSpace& space, const std::string& base,
                          const std::string& stamp, std::size_t keep = kKeptAsideCopies);

}  // namespace engine
