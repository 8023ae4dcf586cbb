/* The code that every run of the tool executes, together and first, after
   the loader's stubs that it calls, so that the pages a run touches, and
   those the kernel maps around them, are few; what only a failure needs
   (the exceptions' text, the unwinder) and the compiler's cold parts stay
   in .text behind it. The kernels come last, the fastest first: a run
   executes one of them. Added to the linker's own script (INSERT). */
SECTIONS
{
  .text.zolva_hot :
  {
    *(.text.startup .text.startup.*)
    *crt1.o(.text) *crti.o(.text) *crtbegin*.o(.text)
    *main.cpp.o(.text .text._*)
    *cpu.cpp.o(.text .text._*)
    *libzolva_core.a:*(.text .text._*)
    *libzolva.a:codec.cpp.o(.text .text._*)
    *libzolva.a:dispatch.cpp.o(.text .text._*)
    *libzolva.a:codec_tables.cpp.o(.text .text._*)
    *libzolva.a:kernel_bytes.cpp.o(.text .text._*)
    *libquil.a:pool.cpp.o(.text .text._*)
    *libquil.a:destroy.cpp.o(.text .text._*)
    *libquil.a:text.cpp.o(.text .text._*)
    *libquil.a:file.cpp.o(.text .text._*)
    *libquil.a:buffered.cpp.o(.text .text._*)
    *libquil.a:host_posix.cpp.o(.text .text._*)
    *libquil.a:errors.cpp.o(.text .text._*)
    *libstdc++.a:new_op*.o(.text .text._*)
    *libstdc++.a:del_op*.o(.text .text._*)
    *libgcc.a:*(.text .text.*)
    *libzolva.a:kernel_avx512.cpp.o(.text .text._*)
    *libzolva.a:kernel_avx2.cpp.o(.text .text._*)
    *libzolva.a:kernel_ssse3.cpp.o(.text .text._*)
    *libzolva.a:kernel_neon.cpp.o(.text .text._*)
    *libzolva.a:kernel_scalar.cpp.o(.text .text._*)
  }
}
INSERT BEFORE .text;
