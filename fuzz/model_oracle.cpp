/*
 * Hands the reference model's counts to the fuzz targets in types that don't depend on the model's
 * own header.
 */
#include "model_oracle.hpp"

#include "reference_model.hpp"

namespace fuzz_oracle {

Counts batch(std::string_view data) {
  const model::Counts counts = model::batch(data);
  return {counts.even, counts.mirror};
}

std::size_t end_of_last_token(std::string_view data) {
  std::size_t pos = 0;
  for (int i = 0; i < model::tokens_per_run; ++i) {
    while (pos < data.size() && model::is_whitespace(data[pos])) ++pos;
    while (pos < data.size() && !model::is_whitespace(data[pos])) ++pos;
    // A last token that touches the end of the data gives npos too, since no byte ends it.
    if (pos == data.size()) return std::string_view::npos;
  }
  return pos;
}

}  // namespace fuzz_oracle
