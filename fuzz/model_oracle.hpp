// The reference model's answers for fuzz_batch, compiled apart from the fuzz
// targets without libFuzzer's instrumentation: on megabytes of data, tracing
// every comparison in the model would cost most of each run and guide
// nothing, since only the program's code is under test.
#pragma once

#include <cstddef>
#include <string_view>

namespace fuzz_oracle {

struct Counts {
  long even = 0;    // line b
  long mirror = 0;  // line c
};

// The model's counts for the first 1000 tokens of `data`.
Counts batch(std::string_view data);

// Index of the whitespace byte that ends the 1000th token, or npos when the
// data ends first.
std::size_t end_of_last_token(std::string_view data);

}  // namespace fuzz_oracle
