/*
 * Names, recognises, orders and prunes the copies kept of unreadable data. KeepAsideCopy tries the
 * names from AsideName until the space accepts one, then lists the copies through AsideCopiesOf
 * and removes the oldest. Storage is reached only through the AsideSpace callbacks, and names that
 * do not parse as copies of the base are left alone.
 */
#include "engine/kept_aside.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace engine {

namespace {

// Past this many copies in one second something is wrong; the copy is not kept.
constexpr int kMaxNumber = 9999;

// The size is checked first, so callers may ask about a range past the end.
bool AllDigits(const std::string& s, std::size_t from, std::size_t count) {
    if (s.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The order of a copy among its kind from `rest`, the part after "<base>.unreadable-": the
// stamp's digits, then its number (1 when none). False when `rest` is no stamp.
bool AsideOrder(const std::string& rest, std::string& digits, long& number) {
    std::size_t end;
    // Only the shape is checked, not whether the digits make a real date.
    if (AllDigits(rest, 0, 8) && rest.size() >= 16 && rest[8] == 'T' && AllDigits(rest, 9, 6) &&
        rest[15] == 'Z') {
        end = 16;
    } else if (AllDigits(rest, 0, 8) && rest.size() >= 15 && rest[8] == '-' &&
               AllDigits(rest, 9, 6)) {
        end = 15;
    } else {
        return false;
    }
    // Both stamp forms shrink to the same 14 digits, so old and new copies sort together.
    digits = rest.substr(0, 8) + rest.substr(9, 6);
    number = 1;
    if (end == rest.size()) return true;
    // For a stamp followed by "-12", count is 2. Leading zeros are refused, and at most nine
    // digits keeps the value within a 32-bit long.
    const std::size_t count = rest.size() - end - 1;
    if (rest[end] != '-' || count == 0 || count > 9 || rest[end + 1] == '0' ||
        !AllDigits(rest, end + 1, count))
        return false;
    number = std::strtol(rest.c_str() + end + 1, nullptr, 10);
    return true;
}

bool HasAsidePrefix(const std::string& name, const std::string& base) {
    // Strictly longer, so that something is left after the infix to parse.
    return name.size() > base.size() + kAsideInfix.size() &&
           name.compare(0, base.size(), base) == 0 &&
           name.compare(base.size(), kAsideInfix.size(), kAsideInfix) == 0;
}

}  // namespace

AsideClock OrSystemClock(AsideClock clock) {
    if (clock) return clock;
    return [] { return std::time(nullptr); };
}

std::string AsideStamp(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    // Large enough for six ints of any value, not just four-digit years.
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return stamp;
}

std::string AsideName(const std::string& base, const std::string& stamp, int n) {
    std::string name = base + std::string(kAsideInfix) + stamp;
    if (n > 1) name += "-" + std::to_string(n);
    return name;
}

bool IsAsideCopyOf(const std::string& name, const std::string& base) {
    std::string digits;
    long number;
    return HasAsidePrefix(name, base) &&
           AsideOrder(name.substr(base.size() + kAsideInfix.size()), digits, number);
}

std::vector<std::string> AsideCopiesOf(const std::vector<std::string>& names,
                                       const std::string& base) {
    std::vector<std::tuple<std::string, long, std::string>> found;
    for (const std::string& name : names) {
        std::string digits;
        long number;
        if (HasAsidePrefix(name, base) &&
            AsideOrder(name.substr(base.size() + kAsideInfix.size()), digits, number))
            found.emplace_back(std::move(digits), number, name);
    }
    // Compares digits, then the number as a number: "-10" comes after "-9", where plain text order
    // would put it before.
    std::sort(found.begin(), found.end());
    std::vector<std::string> copies;
    for (auto& f : found) copies.push_back(std::move(std::get<2>(f)));
    return copies;
}

std::string KeepAsideCopy(const AsideSpace& space, const std::string& base,
                          const std::string& stamp, std::size_t keep) {
    std::string made;
    for (int n = 1; n <= kMaxNumber && made.empty(); ++n) {
        const std::string name = AsideName(base, stamp, n);
        switch (space.put(name)) {
            case AsideSpace::Put::Made:
                made = name;
                break;
            case AsideSpace::Put::Taken:
                continue;
            case AsideSpace::Put::Failed:
                // A failed put ends the search, since only a taken name is a reason to try the
                // next.
                return {};
        }
    }
    if (made.empty()) return {};
    const std::vector<std::string> copies = AsideCopiesOf(space.names(), base);
    // Counts the copies still there. With keep 3 and five copies, the two oldest go and the loop
    // stops at 3.
    std::size_t left = copies.size();
    for (const std::string& name : copies) {
        if (left <= keep) break;
        // A copy that cannot be removed stays counted, so the next oldest is tried instead. The
        // new copy is skipped even when its stamp sorts first.
        if (name != made && space.remove(name)) --left;
    }
    return made;
}

}  // namespace engine
