# 32-bit x86 Linux: Debian's g++ 12 with its 32-bit libraries
# (g++-12-multilib; the meta-package g++-multilib conflicts with the cross
# compilers of the other targets).  The executables run natively on an x86-64
# host, so no emulator is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc-12)
set(CMAKE_CXX_COMPILER g++-12)
# Not position-independent: 32-bit x86 has no PC-relative data addressing,
# so position-independent code keeps the GOT's address in one of its seven
# free registers, which the kernel's loops need (without it the kernel took
# 0.92 of the time on Zen 3).  MinGW-w64's code for 32-bit Windows is not
# position-independent either.
set(CMAKE_C_FLAGS_INIT "-m32 -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-m32 -fno-pie")
set(CMAKE_EXE_LINKER_FLAGS_INIT -no-pie)
