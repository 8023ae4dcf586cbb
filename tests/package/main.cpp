// A program of another project that uses quil: a pool, a text built in it,
// and a file object on standard output that writes the text as one line.
#include <quil/exception.hpp>
#include <quil/file.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <cstdio>

int main() {
  quil::block_pool pool(16384, 1024);
  try {
    quil::file out(pool, 1);
    quil::text_builder line(pool, 1024);
    line << "quil consumer: " << 6 * 7 << '\n';
    return out.write(line.buf->data(), line.buf->size()) == line.buf->size() ? 0 : 1;
  } catch (quil::sh_ptr<quil::Exception> ex) {
    const quil::sh_ptr<quil::text_buf> report = quil::chain_to_text(ex);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(report->size()), report->data());
    return 1;
  }
}
