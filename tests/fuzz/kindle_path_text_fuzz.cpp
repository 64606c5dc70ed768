// Path text of Kindle volumes and the strict UTF-8 decoder under it, checked
// against the C library's own UTF-8 reader (C.UTF-8 locale).
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

#include "framework/text.h"
#include "fuzz/support/fuzz_check.h"
#include "kindle_clippings/path_text.h"

namespace {

// glibc's reader refuses overlongs; surrogates and anything past U+10FFFF
// are refused here.
bool libc_says_valid(std::string_view bytes) {
  // The state carries a partly read sequence from one mbrtowc call to the next, and it starts in
  // the initial state.
  std::mbstate_t state{};
  for (std::size_t at = 0; at < bytes.size();) {
    wchar_t wide = 0;
    std::size_t used = std::mbrtowc(&wide, bytes.data() + at, bytes.size() - at, &state);
    // (size_t)-1 means an invalid sequence and (size_t)-2 means a sequence cut off by the end of
    // the bytes, and either makes the text invalid.
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) return false;
    if ((wide >= 0xD800 && wide <= 0xDFFF) || wide > 0x10FFFF) return false;
    // mbrtowc returns 0 when it reads a NUL byte, so the loop moves one byte past the NUL instead
    // of standing still.
    at += used == 0 ? 1 : used;
  }
  return true;
}

}  // namespace

// Without C.UTF-8, mbrtowc would not read UTF-8 and the comparison would mean nothing, so the run
// stops here before any input is tried.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvanel::fuzz::check(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr, "the C.UTF-8 locale");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Every step, valid or not, must move 1 to 4 bytes and stay inside the text, or this walk would
  // stall or read past the end.
  for (std::size_t at = 0; at < bytes.size();) {
    const framework::Utf8Step step = framework::decode_utf8_at(bytes, at);
    fuzz::check(step.length >= 1 && step.length <= 4 && at + step.length <= bytes.size(),
                "a step stays inside the text and moves on");
    if (step.valid) {
      fuzz::check(
          step.code_point <= 0x10FFFF && !(step.code_point >= 0xD800 && step.code_point <= 0xDFFF),
          "a decoded code point is a scalar value");
    }
    at += step.length;
  }

  const bool valid = kindle_clippings::is_valid_utf8(bytes);
  fuzz::check(valid == libc_says_valid(bytes), "validity agrees with the C library");

  // The lossy form must be valid, must equal the input when the input was valid, and must stay the
  // same when made lossy again.
  const std::string lossy = framework::utf8_lossy(bytes);
  fuzz::check(kindle_clippings::is_valid_utf8(lossy), "the lossy form is valid UTF-8");
  if (valid) fuzz::check(lossy == bytes, "valid text is kept as it is");
  fuzz::check(framework::utf8_lossy(lossy) == lossy, "the lossy form is stable");

  // is_blank_utf8 is called only to see that it does not crash on valid text, and its result is
  // not used.
  if (valid) {
    (void)kindle_clippings::is_blank_utf8(bytes);
    if (bytes.find("kindle") != std::string_view::npos)
      fuzz::check(kindle_clippings::contains_kindle_folded(bytes), "a plain \"kindle\" is found");
  }
  return 0;
}
