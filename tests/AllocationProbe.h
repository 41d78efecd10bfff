#pragma once
// The largest single request made of operator new while a probe lives. A
// test program that uses it links AllocationProbe.cpp, which replaces the
// global operator new and delete.

#include <cstddef>

namespace testing_support {

class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    std::size_t Bytes() const;
};

} // namespace testing_support
