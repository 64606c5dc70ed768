// The byte-array encoder: its text is the JSON array of the input's bytes, of
// exactly the size it announced, and reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "framework/byte_array_json.h"
#include "framework/json.h"
#include "fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text = framework::encode_byte_array_json(bytes);
  fuzz::check(text.size() == framework::byte_array_json_size(bytes), "announced size");

  const framework::Json parsed = framework::Json::parse(text, nullptr, false);
  fuzz::check(parsed.is_array() && parsed.size() == size, "an array of every byte");
  for (std::size_t i = 0; i < size; ++i)
    fuzz::check(parsed[i].is_number_unsigned() && parsed[i].get<unsigned>() == data[i],
                "byte value");
  fuzz::check(text == framework::Json(std::vector<std::uint8_t>(data, data + size)).dump(),
              "the JSON reader's own text of the array");
  return 0;
}
