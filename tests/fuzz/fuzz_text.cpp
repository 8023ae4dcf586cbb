// Pooled text against std::string: appends and assignments, also of spans
// that view the text's own buffer, and every search and comparison.
#include "fuzz_input.hpp"

#include <support.hpp>

#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <cstdint>
#include <cstring>
#include <string>

using test_support::str;

namespace {

// Appending the text to itself can double it in one step, so growth needs a limit.
constexpr std::size_t max_length = 1 << 16;

// A span of the script's bytes, or a piece of the text itself.
quil::char_span pick(fuzz::script &plan, const quil::text_buf &text, std::string &storage) {
  // An odd byte picks a piece of the text's own buffer, which stays valid only until the text
  // changes. Both ends are drawn so that empty pieces and the whole of a short text can occur.
  if (plan.next() & 1) {
    const int size = text.size();
    const int from = plan.below(size + 1);
    const int n = plan.below(size - from + 1);
    return {text.data() + from, text.data() + from + n};
  }
  // The span views storage, so it lasts only until the next pick with the same string.
  storage.clear();
  for (int n = plan.below(12); n > 0; --n)
    storage.push_back(static_cast<char>(plan.next()));
  return {storage.data(), storage.data() + storage.size()};
}

// A position as an index, std::string::npos for end().
std::size_t index(const quil::text_buf &text, const char *at) {
  return at == text.end() ? std::string::npos : static_cast<std::size_t>(at - text.data());
}

// Comparison results need agree only in sign, not in size.
int sign(long long v) { return (v > 0) - (v < 0); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::script plan{data, size};
  quil::block_pool pool(16384, 1024);
  quil::text_buf text(pool, quil::char_span());
  std::string model, storage;
  for (int step = 0; step < 2048 && !plan.empty(); ++step) {
    switch (plan.below(11)) {
    case 0: {
      const quil::char_span s = pick(plan, text, storage);
      // Leaves before either side changes, so model and text stay in step.
      if (model.size() + static_cast<std::size_t>(s.size()) > max_length) break;
      // The model must copy the span first: it may view the text's own buffer, which append can
      // change or move.
      model += str(s);
      text.append(s);
      break;
    }
    case 1: {
      const quil::char_span s = pick(plan, text, storage);
      // Copied before assign for the same reason, since the assignment may overwrite the bytes the
      // span views.
      model = str(s);
      text.assign(s);
      break;
    }
    case 2: {
      const char c = static_cast<char>(plan.next());
      if (model.size() >= max_length) break;
      model.push_back(c);
      text.push_back(c);
      break;
    }
    case 3: {
      // At most the present length, so resize never adds bytes whose values the model would have
      // to predict.
      const int n = plan.below(static_cast<int>(model.size()) + 1);
      model.resize(static_cast<std::size_t>(n));
      text.resize(n);
      break;
    }
    case 4: {
      const int n = plan.below(300);
      const int before = text.capacity();
      text.reserve(n);
      // Capacity must exceed the request, not just equal it, and reserving less must never shrink
      // it.
      FUZZ_CHECK(text.capacity() > n && text.capacity() >= before);
      break;
    }
    case 5: {
      const char c = static_cast<char>(plan.next());
      FUZZ_CHECK(index(text, text.find(c)) == model.find(c));
      FUZZ_CHECK(index(text, text.rfind(c)) == model.rfind(c));
      break;
    }
    case 6: {
      const quil::char_span s = pick(plan, text, storage);
      const std::string needle = str(s);
      // An empty span is never found.
      const std::size_t first = needle.empty() ? std::string::npos : model.find(needle);
      // std::string finds an empty needle, here at its end, so the expected result is set by hand.
      const std::size_t last = needle.empty() ? std::string::npos : model.rfind(needle);
      FUZZ_CHECK(index(text, text.find(s)) == first);
      FUZZ_CHECK(index(text, text.rfind(s)) == last);
      break;
    }
    case 7: {
      const quil::char_span s = pick(plan, text, storage);
      const std::string affix = str(s);
      const bool starts =
          model.compare(0, affix.size(), affix) == 0 && affix.size() <= model.size();
      // The length is tested first, because the subtraction would wrap for a longer affix and
      // compare would throw.
      const bool ends = affix.size() <= model.size() &&
                        model.compare(model.size() - affix.size(), affix.size(), affix) == 0;
      FUZZ_CHECK(text.starts_with(s) == starts);
      FUZZ_CHECK(text.ends_with(s) == ends);
      break;
    }
    case 8: {
      // A second string is needed because a may view storage, which another pick into it would
      // clear.
      std::string other_storage;
      const quil::char_span a = pick(plan, text, storage);
      const std::string sa = str(a);
      const quil::char_span b = pick(plan, text, other_storage);
      const std::string sb = str(b);
      // std::string orders chars as unsigned bytes, so 0x80 must sort after 0x7F here too.
      FUZZ_CHECK(sign(quil::compare(a, b)) == sign(sa.compare(sb)));
      FUZZ_CHECK((a == b) == (sa == sb));
      break;
    }
    case 9:
      model.clear();
      text.clear();
      break;
    default: {
      const char *z = text.c_str();
      FUZZ_CHECK(z[text.size()] == '\0');
      break;
    }
    }
    // Run after every operation, including those that should change nothing, such as searches and
    // c_str.
    FUZZ_CHECK(static_cast<std::size_t>(text.size()) == model.size());
    FUZZ_CHECK(text.capacity() > text.size());
    FUZZ_CHECK(model.empty() || std::memcmp(text.data(), model.data(), model.size()) == 0);
  }
  return 0;
}
