// zolva: the command-line driver. Everything below reports failure by
// throwing sh_ptr<Exception>; this is the only place that catches.
#include "passes.hpp"
#include "rank.hpp"
#include "version.hpp"

#include <quil/exception.hpp>
#include <quil/file.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <cstdio>
#include <new>

using namespace quil;

namespace {

const char banner[] = "zolva " ZOLVA_VERSION " - reversible byte transform toward fewer one bits\n"
                      "Writes NAME.vlx (c) or NAME.orig (d) beside NAME; NAME is never changed.\n";
const char usage[] = "zolva c file.ext\nzolva d file.ext.vlx";

// The last resort when not even the report can be built: no pool involved.
int report_without_pool() {
  std::fputs("zolva: out of memory while reporting a failure\n", stderr);
  return 2;
}

void write_text(file &f, sh_ptr<text_buf> text) {
  text_builder line(text, 1024);
  line << '\n';
  f.write(line.buf->data(), line.buf->size());
}

// Writes the report of ex and gives the exit code.
int report(file &out, file &err, const sh_ptr<Exception> &ex) {
  if (auto *exit = dynamic_cast<ExitMsgException *>(ex.get())) {
    if (exit->message->size() != 0) write_text(exit->exitCode == 0 ? out : err, exit->message);
    return exit->exitCode;
  }
  write_text(err, chain_to_text(ex));
  return 2;
}

int run(block_pool &pool, file &out, file &err, int argc, char **argv) {
  sh_ptr<Exception> ex(pool);
  int code = 0;
  try {
    {
      sh_ptr<text_buf> text = make_text(pool, char_span());
      text->reserve(1024);
      text->append(banner);
      out.write(text->data(), text->size());
    }
    if (argc != 3) throw make_exit_msg_exception(pool, QUIL_HERE, usage, 1);
    zolva::build_tables();
    const char_span command(argv[1]);
    const char_span name(argv[2]);
    if (command == char_span("c"))
      zolva::encode(pool, out, name);
    else if (command == char_span("d"))
      zolva::decode(pool, out, name);
    else
      throw make_exit_msg_exception(pool, QUIL_HERE, usage, 1);
    return 0;
  } catch (sh_ptr<Exception> e) {
    ex = e;
  } catch (...) {
    try {
      ex = capture_exception(pool, QUIL_HERE);
    } catch (...) {
      return report_without_pool();
    }
  }
  try {
    code = report(out, err, ex);
  } catch (...) {
    return report_without_pool();
  }
  return code;
}

} // namespace

int main(int argc, char **argv) {
  // The pool, the console files and the empty handle come before the
  // handler; if they cannot be made, say so without them.
  try {
    block_pool pool(16384, 1024);
    file out(pool, 1);
    file err(pool, 2);
    return run(pool, out, err, argc, argv);
  } catch (...) {
    std::fputs("zolva: out of memory at start-up\n", stderr);
    return 2;
  }
}
