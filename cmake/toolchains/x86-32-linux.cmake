# 32-bit x86 Linux: Debian's g++ 12 with its 32-bit libraries
# (g++-12-multilib; the meta-package g++-multilib conflicts with the cross
# compilers of the other targets).  The executables run natively on an x86-64
# host, so no emulator is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc-12)
set(CMAKE_CXX_COMPILER g++-12)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
