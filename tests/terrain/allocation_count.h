#pragma once
// Counts the allocations through operator new made in this test program, for
// the checks that a call allocates nothing.
namespace terraintest {
// Allocations made since the program started.
long AllocationCount();
}  // namespace terraintest
