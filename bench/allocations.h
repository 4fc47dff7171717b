#pragma once
// C++ allocations made on the calling thread so far, counted by the benchmarks' own operator new.
#include <cstdint>

namespace bench {

std::uint64_t AllocationsOnThisThread();

}  // namespace bench
