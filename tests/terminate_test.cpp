// The tool's terminate handler (zolva/terminate.cpp), linked as the tool
// links it: in place of the C++ runtime's, whatever ends in std::terminate.
// The message is matched from its start only: under qemu-user the emulator
// adds a line of its own about the signal.
#include <gtest/gtest.h>

#include <exception>

namespace {

[[noreturn]] __attribute__((noinline)) void raise() { throw 1; }
void throw_through_noexcept() noexcept { raise(); }

TEST(terminate_handler, says_so_on_standard_error_and_aborts) {
  EXPECT_DEATH(std::terminate(), "^zolva: terminate called\n");
  EXPECT_EXIT(std::terminate(), testing::KilledBySignal(SIGABRT), "zolva: terminate called");
}

TEST(terminate_handler, is_what_an_exception_out_of_noexcept_reaches) {
  EXPECT_DEATH(throw_through_noexcept(), "^zolva: terminate called\n");
}

} // namespace
