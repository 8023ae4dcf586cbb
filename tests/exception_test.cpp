/*
 * Follows pool-held exceptions from their making to their end: factories build them, alone or
 * around a cause, sh_ptr<Exception> handles carry them through throw and catch, to_text and
 * chain_to_text render them, and capture_exception turns whatever is in flight into such a handle.
 * Two tables drive the parameterized tests, kinds with the factories of each concrete class and
 * renderings with exact texts. A nested form gets its pool from the handle it wraps, so even an
 * empty handle must be bound to a pool. Block counts are compared throughout to find leaks, and
 * the last tests make allocations fail at each step.
 */
#include <quil/errors.hpp>
#include <quil/exception.hpp>

#include "clean_failures.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

using namespace quil;

// The two abstract classes serve only as bases to cast to; the six concrete ones below are those
// that need a row in kinds.
static_assert(std::is_abstract<MsgException>::value, "");
static_assert(std::is_abstract<ExternException>::value, "");
static_assert(!std::is_abstract<Exception>::value, "");
static_assert(!std::is_abstract<ExitMsgException>::value, "");
static_assert(!std::is_abstract<ErrorException>::value, "");
static_assert(!std::is_abstract<FileErrorException>::value, "");
static_assert(!std::is_abstract<StdExternException>::value, "");
static_assert(!std::is_abstract<UnknExternException>::value, "");
static_assert(std::is_base_of<destroyable, Exception>::value, "");
static_assert(std::is_base_of<MsgException, ExitMsgException>::value, "");
static_assert(std::is_base_of<ErrorException, FileErrorException>::value, "");
static_assert(std::is_base_of<ExternException, StdExternException>::value, "");
static_assert(std::is_base_of<ExternException, UnknExternException>::value, "");
static_assert(std::is_same<decltype(ExitMsgException::exitCode), std::int32_t>::value, "");
static_assert(std::is_same<decltype(ErrorException::errorCode), std::int32_t>::value, "");

namespace {

const source_pos here{"src/raise.cpp", 7};

using test_support::str;

// One entry per concrete class: its name and both factory forms with the
// same arguments.
struct kind {
  const char *name;
  // Builds the exception without a cause, in the pool passed in.
  sh_ptr<Exception> (*pool_form)(block_pool &);
  // Takes no pool: the new exception goes where the control block of the wrapped handle lives.
  sh_ptr<Exception> (*nested_form)(const sh_ptr<Exception> &);
};

// Both forms in a row must build the class named there from the same arguments, since the tests
// switch between them freely. The lambdas capture nothing, which lets them convert to plain
// function pointers.
const kind kinds[] = {
    {"quil::Exception", [](block_pool &p) { return make_exception(p, here, "m"); },
     [](const sh_ptr<Exception> &n) { return make_exception(here, "m", n); }},
    {"quil::ErrorException", [](block_pool &p) { return make_error_exception(p, here, "m", 45); },
     [](const sh_ptr<Exception> &n) { return make_error_exception(here, "m", 45, n); }},
    {"quil::ExitMsgException",
     [](block_pool &p) { return make_exit_msg_exception(p, here, "m", 3); },
     [](const sh_ptr<Exception> &n) { return make_exit_msg_exception(here, "m", 3, n); }},
    {"quil::FileErrorException",
     [](block_pool &p) { return make_file_error_exception(p, here, "m", 45, "f.txt"); },
     [](const sh_ptr<Exception> &n) {
       return make_file_error_exception(here, "m", 45, "f.txt", n);
     }},
    {"quil::StdExternException",
     [](block_pool &p) { return make_std_extern_exception(p, here, "m", "St9bad_alloc"); },
     [](const sh_ptr<Exception> &n) {
       return make_std_extern_exception(here, "m", "St9bad_alloc", n);
     }},
    {"quil::UnknExternException",
     [](block_pool &p) { return make_unkn_extern_exception(p, here, "m"); },
     [](const sh_ptr<Exception> &n) { return make_unkn_extern_exception(here, "m", n); }},
};

// Found by gtest through argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const kind &k, std::ostream *os) { *os << k.name; }

class each_kind : public ::testing::TestWithParam<kind> {};

std::string kind_name(const ::testing::TestParamInfo<kind> &info) {
  // Parameterized test names may hold only letters, digits and underscores, so the namespace is
  // cut off: quil::Exception becomes Exception. Each name in kinds must contain a colon pair, or
  // strchr returns null and the addition is invalid.
  return std::strchr(info.param.name, ':') + 2;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(exception, each_kind, ::testing::ValuesIn(kinds), kind_name);

// --- Classes, fields and the pool rule ---------------------------------------

TEST_P(each_kind, names_its_dynamic_class_first) {
  block_pool pool(16384, 16);
  const sh_ptr<Exception> e = GetParam().pool_form(pool);
  const sh_ptr<text_buf> name = e->class_name();
  EXPECT_EQ(str(name), GetParam().name);
  EXPECT_EQ(&name.pool(), &pool);
  const sh_ptr<text_buf> text = e->to_text();
  // For quil::Exception this takes 15 characters and two more. The space and bracket prove that
  // the class name ends there, so a longer name with the same beginning would fail.
  EXPECT_EQ(str(text).substr(0, std::strlen(GetParam().name) + 2),
            std::string(GetParam().name) + " [");
  EXPECT_EQ(&text.pool(), &pool);
}

TEST_P(each_kind, pool_form_has_an_empty_nested_handle_bound_to_the_pool) {
  block_pool pool(16384, 16);
  const sh_ptr<Exception> e = GetParam().pool_form(pool);
  EXPECT_EQ(e.use_count(), 1);
  EXPECT_EQ(&e.pool(), &pool);
  EXPECT_FALSE(e->nested);
  EXPECT_EQ(&e->nested.pool(), &pool);
  // The empty nested handle has a control block that nobody else shares.
  EXPECT_EQ(e->nested.use_count(), 1);
  // With nothing nested, the chain is a single exception and gets no line feed added.
  EXPECT_EQ(str(chain_to_text(e)), str(e->to_text()));
}

TEST_P(each_kind, nested_form_builds_in_the_pool_of_the_nested_handle) {
  // Pool b is never passed to anything. It is the newer of the two, so a factory that fell back on
  // the latest pool would leave blocks there.
  block_pool a(16384, 16), b(16384, 16);
  const sh_ptr<Exception> cause = make_exception(a, here, "cause");
  const sh_ptr<Exception> e = GetParam().nested_form(cause);
  EXPECT_EQ(b.blocks_out(), 0u);
  EXPECT_EQ(&e.pool(), &a);
  EXPECT_EQ(e->nested.get(), cause.get());
  // One handle is the local one and the other is e's nested field; the cause is shared, not
  // copied.
  EXPECT_EQ(cause.use_count(), 2);
  EXPECT_EQ(&e->message.pool(), &a);
  EXPECT_EQ(&e->message->pool(), &a);
  // The casts give null for kinds without the field, so each check runs only where it applies.
  // ExternException covers both of its derived classes.
  if (auto *f = dynamic_cast<FileErrorException *>(e.get())) {
    EXPECT_EQ(&f->fileName.pool(), &a);
    EXPECT_EQ(&f->fileName->pool(), &a);
  }
  if (auto *x = dynamic_cast<ExternException *>(e.get())) {
    EXPECT_EQ(&x->typeName.pool(), &a);
    EXPECT_EQ(&x->typeName->pool(), &a);
  }
  EXPECT_EQ(b.blocks_out(), 0u);
}

TEST_P(each_kind, gives_back_every_block_of_its_own_size) {
  block_pool pool(1, 1); // one block per chunk, so each size class holds only what it cut
  const kind k = GetParam();
  // Both handles end when the lambda returns, so callers read the pool's counters with everything
  // given back. The cause is made for the pool form too, which only adds blocks that must also
  // return.
  const auto make_and_release = [&](bool nested) {
    const sh_ptr<Exception> cause = make_exception(pool, here, "cause");
    const sh_ptr<Exception> e = nested ? k.nested_form(cause) : k.pool_form(pool);
    EXPECT_GT(pool.blocks_out(), 0u);
  };
  for (bool nested : {false, true}) {
    make_and_release(nested);
    EXPECT_EQ(pool.blocks_out(), 0u);
    // A block given back with another size would sit on another class's
    // list, and the second round would have to cut a new one.
    const std::size_t cut = pool.blocks_cut();
    make_and_release(nested);
    EXPECT_EQ(pool.blocks_cut(), cut) << (nested ? "nested form" : "pool form");
    EXPECT_EQ(pool.blocks_out(), 0u);
  }
}

TEST(exception, fields_hold_copies_of_the_arguments) {
  block_pool pool(16384, 16);
  char msg[] = "gone";
  char file[] = "in.bin";
  char type[] = "St13runtime_error";
  const sh_ptr<Exception> f = make_file_error_exception(pool, here, msg, -7, file);
  const sh_ptr<Exception> x = make_exit_msg_exception(pool, {"p.cpp", -2}, msg, 4);
  const sh_ptr<Exception> s = make_std_extern_exception(pool, here, msg, type);
  const sh_ptr<Exception> u = make_unkn_extern_exception(pool, here, msg);
  // The callers' buffers are overwritten after the factories have run. An exception that had kept
  // a pointer would now show x characters in place of its text.
  std::memset(msg, 'x', 4);
  std::memset(file, 'x', 6);
  std::memset(type, 'x', 4);

  // A cast to a reference throws std::bad_cast for the wrong class, so a factory that built
  // another one fails the test here.
  auto &fe = dynamic_cast<FileErrorException &>(*f);
  EXPECT_STREQ(fe.pos.path, here.path);
  EXPECT_EQ(fe.pos.line, 7);
  EXPECT_EQ(str(fe.message), "gone");
  EXPECT_EQ(fe.errorCode, -7);
  EXPECT_EQ(str(fe.fileName), "in.bin");
  auto &xe = dynamic_cast<ExitMsgException &>(*x);
  EXPECT_EQ(xe.pos.line, -2);
  EXPECT_EQ(xe.exitCode, 4);
  EXPECT_EQ(str(xe.message), "gone");
  EXPECT_EQ(str(dynamic_cast<StdExternException &>(*s).typeName), "St13runtime_error");
  // This factory takes no type name; the word is supplied on its side.
  EXPECT_EQ(str(dynamic_cast<UnknExternException &>(*u).typeName), "unknown");
}

TEST(exception, empty_message_stays_an_empty_text) {
  block_pool pool(16384, 16);
  {
    const sh_ptr<Exception> e = make_exception(pool, here, "");
    // An empty message is still a text object that can be dereferenced, unlike an empty handle.
    EXPECT_EQ(e->message->size(), 0);
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

TEST(exception, chain_goes_down_with_its_outermost_exception) {
  block_pool pool(16384, 16);
  {
    sh_ptr<Exception> outer = make_exception(pool, here, "c");
    // The old outermost exception is passed in first and its handle replaced afterwards. From then
    // on the nested field of the new exception is its only owner.
    outer = make_error_exception(here, "b", 5, outer);
    outer = make_file_error_exception(here, "a", 45, "f", outer);
    // With one owner per link, the end of outer releases the three exceptions one after another.
    EXPECT_EQ(outer->nested.use_count(), 1);
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

TEST(exception, inner_exception_held_elsewhere_survives_its_outer_one) {
  block_pool pool(16384, 16);
  sh_ptr<Exception> inner = make_error_exception(pool, here, "inner", 29);
  // Measured before wrapping, so that the later comparison shows the outer exception took its own
  // blocks with it and left those of the inner one.
  const std::size_t inner_blocks = pool.blocks_out();
  {
    const sh_ptr<Exception> outer = make_exception(here, "outer", inner);
    EXPECT_EQ(inner.use_count(), 2);
  }
  EXPECT_EQ(inner.use_count(), 1);
  EXPECT_EQ(pool.blocks_out(), inner_blocks);
  EXPECT_EQ(str(inner->message), "inner");
  // Assigning a fresh empty handle drops the last owner of the inner exception.
  inner = sh_ptr<Exception>(pool);
  EXPECT_EQ(pool.blocks_out(), 1u); // the empty handle's control block
}

TEST(exception_death, ordinary_delete_stops_the_process) {
  block_pool pool(16384, 16);
  // The exception comes from the pool, but delete has to stop the process before it could treat
  // the block as ordinary heap memory.
  EXPECT_DEATH(
      {
        Exception *e = pool_new<Exception>(pool, here, "m", sh_ptr<Exception>(pool));
        delete e;
      },
      "Hard assertion failed: false");
}

// --- Raising -------------------------------------------------------------------

TEST(exception, raised_with_the_position_of_the_raising_statement) {
  block_pool pool(16384, 16);
  int line = 0;
  try {
    // The comma keeps __LINE__ and QUIL_HERE on the same source line, so the recorded number is
    // exactly the one the exception must carry. Splitting the statement would make them differ.
    line = __LINE__, throw make_exception(pool, QUIL_HERE, "raised");
  } catch (sh_ptr<Exception> e) {
    EXPECT_STREQ(e->pos.path, __FILE__);
    EXPECT_STREQ(e->pos.path, "tests/exception_test.cpp")
        << "reports name files by their path in the repository";
    EXPECT_EQ(e->pos.line, line);
    EXPECT_EQ(e.use_count(), 2); // the runtime's copy and this parameter
  }
  // By the end of the handler the parameter and the runtime's copy are both gone, and with them
  // the exception's blocks.
  EXPECT_EQ(pool.blocks_out(), 0u);
}

// --- Rendering -----------------------------------------------------------------

namespace {

struct rendering {
  const char *what;
  sh_ptr<Exception> (*make)(block_pool &);
  // The complete expected text, compared as a whole and not as a pattern.
  const char *text;
};

const rendering renderings[] = {
    {"plain",
     [](block_pool &p) {
       return make_exception(p, {"src/io.cpp", 12}, "disk full");
     },
     "quil::Exception [src/io.cpp:12], message: disk full"},
    {"plain, empty message, negative line",
     [](block_pool &p) {
       // An empty message leaves the label with its space at the end of the text, and a negative
       // line is printed as it is.
       return make_exception(p, {"a.cpp", -3}, "");
     },
     "quil::Exception [a.cpp:-3], message: "},
    {"plain, quotes and line feeds kept",
     [](block_pool &p) {
       return make_exception(p, {"a.cpp", 0}, "say \"hi\"\nagain\n");
     },
     "quil::Exception [a.cpp:0], message: say \"hi\"\nagain\n"},
    {"error 45",
     [](block_pool &p) {
       return make_error_exception(p, {"f.cpp", 40}, "can't open", 45);
     },
     "quil::ErrorException [f.cpp:40], errorCode=45:\"No such file or directory\", message: "
     "can't open"},
    {"error 78, empty message",
     [](block_pool &p) {
       // Code 78 is the list's own entry for an unknown error. Its words equal those for a number
       // outside the list, such as -1 below, so only the printed number tells them apart.
       return make_error_exception(p, {"f.cpp", 1}, "", 78);
     },
     "quil::ErrorException [f.cpp:1], errorCode=78:\"Unknown error\", message: "},
    {"error 38 keeps the space",
     [](block_pool &p) {
       // The message of code 38 ends in a space, which has to stay in front of the closing quote.
       return make_error_exception(p, {"f.cpp", 1}, "x", 38);
     },
     "quil::ErrorException [f.cpp:1], errorCode=38:\"Network is down \", message: x"},
    {"error outside the codes",
     [](block_pool &p) {
       return make_error_exception(p, {"f.cpp", 1}, "x", -1);
     },
     "quil::ErrorException [f.cpp:1], errorCode=-1:\"Unknown error\", message: x"},
    {"file error",
     [](block_pool &p) {
       return make_file_error_exception(p, {"quillib/src/file.cpp", 88}, "Can't open file", 45,
                                        "data.bin");
     },
     "quil::FileErrorException [quillib/src/file.cpp:88], errorCode=45:\"No such file or "
     "directory\", fileName=\"data.bin\", message: Can't open file"},
    {"file error, quotes and line feeds kept",
     [](block_pool &p) {
       // Nothing is escaped: quotes inside the file name stand next to the quotes that the form
       // puts around it.
       return make_file_error_exception(p, {"f.cpp", 2}, "a\nb", 2, "my \"x\".txt");
     },
     "quil::FileErrorException [f.cpp:2], errorCode=2:\"Permission denied\", fileName=\"my "
     "\"x\".txt\", message: a\nb"},
    {"file error, empty texts, code 78",
     [](block_pool &p) {
       return make_file_error_exception(p, {"f.cpp", 2}, "", 78, "");
     },
     "quil::FileErrorException [f.cpp:2], errorCode=78:\"Unknown error\", fileName=\"\", "
     "message: "},
    {"exit",
     [](block_pool &p) {
       return make_exit_msg_exception(p, {"main.cpp", 30}, "usage", 1);
     },
     "quil::ExitMsgException [main.cpp:30], exitCode=1, message: usage"},
    {"exit, negative code, empty message",
     [](block_pool &p) {
       return make_exit_msg_exception(p, {"main.cpp", 30}, "", -2);
     },
     "quil::ExitMsgException [main.cpp:30], exitCode=-2, message: "},
    {"std extern",
     [](block_pool &p) {
       return make_std_extern_exception(p, {"main.cpp", 9}, "std::bad_alloc", "St9bad_alloc");
     },
     "quil::StdExternException [main.cpp:9], typeName=\"St9bad_alloc\", message: std::bad_alloc"},
    {"std extern, quotes kept",
     [](block_pool &p) {
       return make_std_extern_exception(p, {"m.cpp", 9}, "\"\n", "a\"b");
     },
     "quil::StdExternException [m.cpp:9], typeName=\"a\"b\", message: \"\n"},
    {"std extern with the fields of an unknown one",
     [](block_pool &p) {
       // The fields are those of an unknown exception, so the class name at the front is all that
       // tells the two apart.
       return make_std_extern_exception(p, {"main.cpp", 9}, "Unknown exception", "unknown");
     },
     "quil::StdExternException [main.cpp:9], typeName=\"unknown\", message: Unknown exception"},
    {"unknown extern",
     [](block_pool &p) {
       return make_unkn_extern_exception(p, {"main.cpp", 9}, "Unknown exception");
     },
     "quil::UnknExternException [main.cpp:9], typeName=\"unknown\", message: Unknown exception"},
};

void PrintTo(const rendering &r, std::ostream *os) { *os << r.what; }

class rendered : public ::testing::TestWithParam<rendering> {};

} // namespace

// No naming function is passed, so gtest numbers the cases; the labels contain spaces and commas,
// which test names may not. PrintTo shows the label when a case fails.
INSTANTIATE_TEST_SUITE_P(exception, rendered, ::testing::ValuesIn(renderings));

TEST_P(rendered, to_text_gives_the_exact_form) {
  block_pool pool(16384, 16);
  {
    const sh_ptr<Exception> e = GetParam().make(pool);
    // The blocks of the exception alone; once the texts below are gone the pool must be back at
    // this number.
    const std::size_t held = pool.blocks_out();
    {
      const sh_ptr<text_buf> t = e->to_text();
      EXPECT_EQ(str(t), GetParam().text) << GetParam().what;
      EXPECT_EQ(str(e->to_text()), GetParam().text) << "a second rendering differs";
      // Since t is still alive, its block can't be handed out again, so a different address proves
      // that each call makes a new text.
      EXPECT_NE(e->to_text().get(), t.get());
    }
    EXPECT_EQ(pool.blocks_out(), held);
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

TEST(chain_to_text, joins_the_chain_outermost_first) {
  block_pool pool(16384, 16);
  sh_ptr<Exception> e = make_error_exception(pool, {"f.cpp", 3}, "read failed", 29);
  e = make_exception({"p.cpp", 2}, "decode failed", e);
  // A line feed inside a message is kept without any mark, so these three exceptions give four
  // lines. Lines can't be counted to find the length of a chain.
  e = make_exception({"m.cpp", 1}, "two\nlines", e);
  EXPECT_EQ(str(chain_to_text(e)), "quil::Exception [m.cpp:1], message: two\nlines\n"
                                   "quil::Exception [p.cpp:2], message: decode failed\n"
                                   "quil::ErrorException [f.cpp:3], errorCode=29:\"I/O error\", "
                                   "message: read failed");
  // Any handles taken while walking the chain have been released again.
  EXPECT_EQ(e.use_count(), 1);
  EXPECT_EQ(e->nested.use_count(), 1);
}

TEST(chain_to_text, empty_handle_gives_an_empty_text_in_its_pool) {
  block_pool pool(16384, 16);
  const sh_ptr<Exception> none(pool);
  const sh_ptr<text_buf> t = chain_to_text(none);
  // The result is a real text of size 0, not an empty handle, so callers can use it without a
  // check.
  EXPECT_EQ(t->size(), 0);
  EXPECT_EQ(&t.pool(), &pool);
}

// --- Capture -------------------------------------------------------------------

namespace {

// A class of its own below std::logic_error, to show that the name recorded is that of the thrown
// object and not of a base it was caught as.
struct derived_error : std::logic_error {
  derived_error() : std::logic_error("derived") {}
};

// Throws a copy of e and captures it inside the handler, since capture_exception takes no
// exception argument and works on the one in flight. The type thrown is E exactly: an int for 42
// and a const char * for a string literal.
template <class E> sh_ptr<Exception> capture_thrown(block_pool &pool, const source_pos &pos, E e) {
  try {
    throw e;
  } catch (...) {
    return capture_exception(pool, pos);
  }
}

} // namespace

TEST(capture_exception, returns_a_thrown_handle_itself) {
  // The exception lives in one pool and the capture is given the other, so a copy made instead of
  // the original handle would show in both address and block count.
  block_pool pool(16384, 16), other(16384, 16);
  const sh_ptr<Exception> thrown = make_error_exception(pool, here, "x", 8);
  sh_ptr<Exception> got(other);
  try {
    throw thrown;
  } catch (...) {
    // Read inside the handler, because the runtime's own copy of the handle counts as well while
    // the exception is in flight.
    const std::int32_t before = thrown.use_count();
    got = capture_exception(other, {"main.cpp", 1});
    EXPECT_EQ(thrown.use_count(), before + 1);
  }
  EXPECT_EQ(got.get(), thrown.get());
  // The runtime's copy went at the end of the handler, which leaves thrown and got.
  EXPECT_EQ(thrown.use_count(), 2);
  // The exception keeps the position where it was raised; the one passed to the capture is not
  // used for it.
  EXPECT_EQ(got->pos.line, here.line);
  EXPECT_EQ(other.blocks_out(), 0u); // its own empty handle went when got was assigned
}

TEST(capture_exception, returns_a_thrown_empty_handle_itself) {
  block_pool pool(16384, 16);
  const sh_ptr<Exception> none(pool);
  // What is thrown is a handle, even with no object behind it, so it comes back as it was and
  // isn't wrapped as something foreign.
  const sh_ptr<Exception> got = capture_thrown(pool, here, none);
  EXPECT_FALSE(got);
  EXPECT_EQ(none.use_count(), 2);
  EXPECT_EQ(chain_to_text(got)->size(), 0);
}

TEST(capture_exception, wraps_a_standard_exception_with_its_runtime_type_name) {
  block_pool pool(16384, 16);
  const source_pos pos{"main.cpp", 77};
  // Every capture is finished before the first check, so the captured exceptions exist side by
  // side in one pool. The name of bad_alloc is written out in the Itanium ABI's form, and the
  // others come from typeid.
  struct {
    sh_ptr<Exception> got;
    const char *type;
    const char *what;
  } cases[] = {
      {capture_thrown(pool, pos, std::bad_alloc()), "St9bad_alloc", "std::bad_alloc"},
      {capture_thrown(pool, pos, std::runtime_error("disk on fire")),
       typeid(std::runtime_error).name(), "disk on fire"},
      {capture_thrown(pool, pos, derived_error()), typeid(derived_error).name(), "derived"},
  };
  for (const auto &c : cases) {
    auto *s = dynamic_cast<StdExternException *>(c.got.get());
    // Stops here for another class, as the lines below go through the pointer.
    ASSERT_NE(s, nullptr) << c.type;
    EXPECT_EQ(str(s->typeName), c.type);
    EXPECT_EQ(str(s->message), c.what);
    EXPECT_STREQ(s->pos.path, "main.cpp");
    EXPECT_EQ(s->pos.line, 77);
    EXPECT_EQ(&c.got.pool(), &pool);
    // A foreign exception has no cause to carry over, so the nested handle is empty.
    EXPECT_FALSE(s->nested);
  }
  EXPECT_EQ(str(cases[0].got->to_text()),
            "quil::StdExternException [main.cpp:77], typeName=\"St9bad_alloc\", message: "
            "std::bad_alloc");
}

TEST(capture_exception, wraps_anything_else_as_unknown) {
  block_pool pool(16384, 16);
  const source_pos pos{"main.cpp", 80};
  // Neither an int nor a const char * derives from std::exception, so there is no text to ask for
  // and both values give the same fixed wording.
  for (const sh_ptr<Exception> &got :
       {capture_thrown(pool, pos, 42), capture_thrown(pool, pos, "text")}) {
    ASSERT_NE(dynamic_cast<UnknExternException *>(got.get()), nullptr);
    EXPECT_EQ(str(got->to_text()),
              "quil::UnknExternException [main.cpp:80], typeName=\"unknown\", message: Unknown "
              "exception");
    EXPECT_EQ(&got.pool(), &pool);
  }
}

// --- Allocation failure ----------------------------------------------------------

namespace {

using test_support::expect_clean_failures;

// The first kind has nothing to wrap and uses its pool form; each later kind wraps the chain so
// far. The last row of kinds ends up outermost, and rendering the chain visits each concrete class
// once.
sh_ptr<Exception> chain_of_every_kind(block_pool &pool) {
  sh_ptr<Exception> e(pool);
  for (const kind &k : kinds)
    e = e ? k.nested_form(e) : k.pool_form(pool);
  return e;
}

} // namespace

TEST_P(each_kind, factories_fail_cleanly_at_every_allocation) {
  const kind k = GetParam();
  // Each case runs against a fresh pool and against one whose chunk list is full.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full chunk list" : "fresh pool");
    const auto no_state = [](block_pool &) { return 0; };
    // The handle returned by the factory is dropped at once, as only its allocations matter.
    // Requiring a result above 1 keeps the test from passing when almost nothing was there to
    // fail.
    EXPECT_GT(
        expect_clean_failures(full, no_state, [&k](block_pool &pool, int) { k.pool_form(pool); }),
        1u);
    // Building the cause is the preparing step, so the action that follows holds only the wrapping
    // factory. Its pool is the one the factory then takes from the handle.
    const auto cause = [](block_pool &pool) { return make_exception(pool, here, "cause"); };
    EXPECT_GT(expect_clean_failures(
                  full, cause,
                  [&k](block_pool &, const sh_ptr<Exception> &nested) { k.nested_form(nested); }),
              1u);
  }
}

TEST(capture_exception, fails_cleanly_at_every_allocation) {
  // Made once, ahead of all the runs, so that rethrowing brings a foreign exception into flight
  // without building its message again.
  const std::exception_ptr foreign[] = {
      std::make_exception_ptr(std::runtime_error("disk on fire")),
      std::make_exception_ptr(derived_error()),
      std::make_exception_ptr(7),
  };
  for (bool full : {false, true}) {
    for (const std::exception_ptr &p : foreign) {
      EXPECT_GT(expect_clean_failures(
                    full, [&p](block_pool &) { return p; },
                    [](block_pool &pool, const std::exception_ptr &ep) {
                      try {
                        std::rethrow_exception(ep);
                      } catch (...) {
                        // A failure inside the capture leaves this handler as a new exception and
                        // reaches the helper, which is where it is judged.
                        capture_exception(pool, here);
                      }
                    }),
                1u);
    }
  }
}

TEST(rendering, fails_cleanly_at_every_allocation) {
  for (bool full : {false, true}) {
    // The chain is built as the prepared state, so the action consists of rendering alone.
    EXPECT_GT(
        expect_clean_failures(full, chain_of_every_kind,
                              [](block_pool &, const sh_ptr<Exception> &e) { chain_to_text(e); }),
        1u);
    // Each kind is also rendered on its own, so that a fault in one class's text isn't hidden
    // among the allocations of the whole chain.
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
      EXPECT_GT(expect_clean_failures(
                    full, [k](block_pool &pool) { return kinds[k].pool_form(pool); },
                    [](block_pool &, const sh_ptr<Exception> &e) { e->to_text(); }),
                1u);
    }
  }
}
