// The buffered reader and writer over an in-memory source and sink that
// deliver and accept chunks of the fuzzer's sizes, fail, or take nothing:
// the bytes that arrive are exactly those sent, in order, none lost or
// doubled, and every failure is reported where the interface says.
#include "fuzz_input.hpp"

#include <quil/buffered.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Each read takes one script byte: 7 modulo 8 fails with -1, otherwise it offers 1 to 61 bytes,
// cut to the size asked and to what is left. A result of 0 therefore means the end of data.
struct source final : quil::readable {
  fuzz::script &plan;
  bytes data;
  std::size_t delivered = 0;
  bool reliable = false;
  int calls = 0;
  // The latest result, so check_reader can tell whether an end or failure it was told of really
  // came from here.
  int last = 0;

  source(fuzz::script &plan, bytes data) : plan(plan), data(std::move(data)) {}
  void destroy(quil::block_pool &) override {}

  int read(void *buf, int size) override {
    FUZZ_CHECK(size > 0);
    ++calls;
    const int op = reliable ? 0 : plan.next();
    // A failure leaves delivered alone, so the next call resumes at the same byte and nothing is
    // lost.
    if (op % 8 == 7) return last = -1;
    // A byte of 62 is 6 modulo 8 and gives a chunk of 1 + 62 % 61 = 2.
    const std::size_t chunk = reliable ? static_cast<std::size_t>(size) : 1 + op % 61;
    const std::size_t n =
        std::min({static_cast<std::size_t>(size), chunk, data.size() - delivered});
    if (n > 0) std::memcpy(buf, data.data() + delivered, n);
    delivered += n;
    return last = static_cast<int>(n);
  }
};

// A script byte of 7 modulo 8 fails, 6 takes nothing, and others take at most 1 to 37 bytes. Once
// reliable, it takes all it is offered.
struct sink final : quil::writable {
  fuzz::script &plan;
  bytes data;
  bool reliable = false;
  int calls = 0;
  bool fell_short = false; // some call since the last reset took less than asked

  explicit sink(fuzz::script &plan) : plan(plan) {}
  void destroy(quil::block_pool &) override {}

  int write(const void *buf, int size) override {
    FUZZ_CHECK(size >= 0);
    ++calls;
    const int op = reliable ? 0 : plan.next();
    int n = size;
    if (op % 8 == 7) {
      n = -1;
    } else if (op % 8 == 6) {
      n = 0;
    } else if (!reliable) {
      // For 20 bytes offered, a script byte of 45 gives 1 + 45 % 37 = 9, which counts as falling
      // short.
      n = std::min(size, 1 + op % 37);
    }
    if (n < size) fell_short = true;
    if (n > 0) {
      const auto *p = static_cast<const unsigned char *>(buf);
      data.insert(data.end(), p, p + n);
    }
    return n;
  }
};

// Two counters into payload carry the checks: src.delivered is how far the source has got,
// consumed how far the reader has passed on. Bytes between them must still be inside the reader.
void check_reader(fuzz::script &plan, const bytes &payload, int capacity) {
  quil::block_pool pool(16384, 1024);
  source src(plan, payload);
  std::size_t consumed = 0;
  // Captures consumed by reference, so rest(0) is the next byte due even after consumed moves.
  auto rest = [&](std::size_t i) { return payload[consumed + i]; };
  {
    quil::buffered_reader reader(pool, src, capacity);
    quil::sh_ptr<quil::text_buf> text = quil::make_text(pool, quil::char_span());
    // The source draws from the same script as this loop, so one step may use up several bytes.
    for (int step = 0; step < 4096 && !plan.empty(); ++step) {
      const int calls = src.calls;
      // Bytes that the source delivered and the reader has not passed on.
      const std::size_t held = src.delivered - consumed;
      switch (plan.below(4)) {
      case 0: {
        const int c = reader.get();
        if (c == -1) {
          // -1 is allowed only with nothing buffered, and after exactly one attempt on the source
          // that ended or failed.
          FUZZ_CHECK(src.delivered == consumed && src.calls == calls + 1 && src.last <= 0);
        } else {
          FUZZ_CHECK(consumed < src.delivered && c == rest(0));
          ++consumed;
        }
        break;
      }
      case 1: {
        const int size = plan.below(200);
        std::vector<unsigned char> dst(static_cast<std::size_t>(size) + 1);
        const int n = reader.read(dst.data(), size);
        FUZZ_CHECK(n >= -1 && n <= size);
        // Buffered bytes must go out before an end or failure is reported, hence held == 0. A read
        // of size 0 may return 0 at any time.
        if (n == -1 || (n == 0 && size != 0))
          FUZZ_CHECK(held == 0 && src.delivered == consumed && src.last <= 0);
        for (int i = 0; i < n; ++i)
          FUZZ_CHECK(dst[static_cast<std::size_t>(i)] == rest(i));
        if (n > 0) consumed += static_cast<std::size_t>(n);
        break;
      }
      case 2: {
        const int size = plan.below(200);
        const int n = reader.read(text, size);
        FUZZ_CHECK(n >= -1 && n <= size);
        // A failed read must leave the text empty, not holding its former contents.
        FUZZ_CHECK(text->size() == (n == -1 ? 0 : n));
        for (int i = 0; i < n; ++i)
          FUZZ_CHECK(static_cast<unsigned char>(text->data()[i]) == rest(i));
        if (n > 0) consumed += static_cast<std::size_t>(n);
        break;
      }
      default: {
        const bool strip = plan.next() & 1;
        const bool got = reader.read_line(text, strip);
        // The line ends at the first line feed among the bytes delivered so
        // far, else where the source ended or failed.
        const std::size_t avail = src.delivered - consumed;
        // Without a line feed the line is all that was delivered; used also counts terminators
        // that strip leaves out of line.
        std::size_t line = avail, used = avail;
        for (std::size_t i = 0; i < avail; ++i)
          if (rest(i) == '\n') {
            used = i + 1;
            // With strip, "ab\r\n" has its feed at i = 3, so used is 4 and line is 2. The i > 0
            // test keeps a leading feed from looking at the byte before it.
            line = strip ? (i > 0 && rest(i - 1) == '\r' ? i - 1 : i) : i + 1;
            break;
          }
        // used == avail also holds when the feed is the last byte delivered, so that byte is
        // tested too. An unterminated line counts as got unless it is empty.
        if (used == avail && (avail == 0 || rest(avail - 1) != '\n'))
          FUZZ_CHECK(src.last <= 0 && got == (avail != 0));
        else
          FUZZ_CHECK(got);
        FUZZ_CHECK(static_cast<std::size_t>(text->size()) == line);
        for (std::size_t i = 0; i < line; ++i)
          FUZZ_CHECK(static_cast<unsigned char>(text->data()[i]) == rest(i));
        consumed += used;
        break;
      }
      }
      // Keeps the unsigned difference of the two counters from wrapping in the next step.
      FUZZ_CHECK(consumed <= src.delivered);
    }
    // What is left arrives once the source stops failing.
    src.reliable = true;
    for (int c; (c = reader.get()) != -1; ++consumed)
      FUZZ_CHECK(c == rest(0));
    FUZZ_CHECK(consumed == payload.size());
  }
}

// Whatever the sink does, its bytes followed by the writer's pending ones must add up to sent. The
// writer lives in an inner scope so that its destructor's work can be checked afterwards.
void check_writer(fuzz::script &plan, int capacity) {
  quil::block_pool pool(16384, 1024);
  sink snk(plan);
  bytes sent; // every byte the writer has taken over
  int waiting = 0;
  {
    quil::buffered_writer writer(pool, snk, capacity);
    auto consistent = [&] {
      FUZZ_CHECK(snk.data.size() + static_cast<std::size_t>(writer.pending()) == sent.size());
      FUZZ_CHECK(std::equal(snk.data.begin(), snk.data.end(), sent.begin()));
      FUZZ_CHECK(writer.pending() >= 0 && writer.pending() <= capacity);
    };
    for (int step = 0; step < 4096 && !plan.empty(); ++step) {
      // Cleared for each step, so a reported failure must come from a sink call made in that same
      // step.
      snk.fell_short = false;
      switch (plan.below(3)) {
      case 0: {
        const char c = static_cast<char>(plan.next());
        const int r = writer.put(c);
        if (r == -1)
          FUZZ_CHECK(snk.fell_short);
        else {
          // The byte comes back unsigned, so 0xFF returns 255 and cannot be taken for -1.
          FUZZ_CHECK(r == static_cast<unsigned char>(c));
          sent.push_back(static_cast<unsigned char>(c));
        }
        break;
      }
      case 1: {
        const int size = plan.below(300);
        bytes src(static_cast<std::size_t>(size));
        // The values run on from the count already sent, so a lost or doubled byte shifts the
        // pattern: with 10 sent, the first is 310 modulo 256, or 54.
        for (auto &b : src)
          b = static_cast<unsigned char>(sent.size() * 31 + (&b - src.data()));
        const int n = writer.write(src.data(), size);
        FUZZ_CHECK(n >= 0 && n <= size);
        if (n < size) FUZZ_CHECK(snk.fell_short);
        // Only the first n bytes were taken over; the rest are dropped here and never expected at
        // the sink.
        sent.insert(sent.end(), src.begin(), src.begin() + n);
        break;
      }
      default: {
        const bool ok = writer.flush();
        FUZZ_CHECK(ok == (writer.pending() == 0));
        if (!ok) FUZZ_CHECK(snk.fell_short);
        break;
      }
      }
      consistent();
    }
    // An exhausted script gives 0, which leads to the other branch and leaves the sink unreliable
    // for the destructor.
    if (plan.next() & 1) {
      snk.reliable = true;
      FUZZ_CHECK(writer.flush());
      FUZZ_CHECK(snk.data == sent);
    } else {
      snk.reliable = plan.next() & 1;
    }
    // The destructor makes one last attempt, or none when nothing waits.
    snk.calls = 0;
    waiting = writer.pending();
  }
  // The writer is gone by now. One call is expected even if the sink refused it, so the destructor
  // must not retry.
  FUZZ_CHECK(snk.calls == (waiting > 0 ? 1 : 0));
  // Checked first, as the comparison below would otherwise run past the end of sent.
  FUZZ_CHECK(snk.data.size() <= sent.size());
  FUZZ_CHECK(std::equal(snk.data.begin(), snk.data.end(), sent.begin()));
  if (snk.reliable) FUZZ_CHECK(snk.data == sent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  // Capacities of 1 to 64 are small enough for the sizes used above to cross the buffer's end
  // often.
  const int capacity = 1 + data[0] % 64;
  const bool reading = data[1] & 1;
  // The first half plans the calls, the second is the reader's payload.
  const std::size_t half = (size - 2) / 2;
  // For 11 input bytes, half is 4: four bytes of script and five of payload.
  fuzz::script plan{data + 2, half};
  if (reading)
    check_reader(plan, bytes(data + 2 + half, data + size), capacity);
  else
    check_writer(plan, capacity);
  return 0;
}
