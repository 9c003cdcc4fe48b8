# Cross-compiles the deliverables for a phone: arm64 iOS 15 or later, with the
# machine's clang-14 and ld64.lld-14 and no SDK. The compiler sees only its own
# builtin headers (stddef.h, stdint.h, stdarg.h...) and our public framework
# headers; the linker sees only the text stubs in ios/stubs, which list the
# symbols that the real libraries export and that we use.
#
#   cmake -S ios -B build-ios -DCMAKE_TOOLCHAIN_FILE=cmake/ios-arm64.toolchain.cmake
#
# CMake's own iOS platform insists on an SDK folder, so the system is named
# Darwin: that gives the Mach-O conventions (-dynamiclib, -bundle, install names,
# rpaths) and the target triple carries the platform and the minimum version.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 21.0)  # the Darwin of iOS 15
set(CMAKE_SYSTEM_PROCESSOR arm64)

# The slices to build. arm64e (the system processes of A12 and later) needs a
# compiler with pointer authentication, which clang-14 of these machines is
# not; with one, this line becomes "arm64;arm64e" (the driver then builds each
# slice and joins them with lipo). The slices are given to the driver directly:
# CMake's own CMAKE_OSX_ARCHITECTURES wants an SDK for each of several slices.
set(WENDLOW_IOS_ARCHITECTURES arm64)
set(WENDLOW_IOS_MINIMUM 15.0)

find_program(WENDLOW_IOS_CLANG NAMES clang-14 REQUIRED)
find_program(WENDLOW_IOS_CLANGXX NAMES clang++-14 REQUIRED)
find_program(WENDLOW_IOS_LD NAMES ld64.lld-14 REQUIRED)
set(CMAKE_C_COMPILER ${WENDLOW_IOS_CLANG})
set(CMAKE_CXX_COMPILER ${WENDLOW_IOS_CLANGXX})
set(CMAKE_C_COMPILER_TARGET arm64-apple-ios${WENDLOW_IOS_MINIMUM})
set(CMAKE_CXX_COMPILER_TARGET arm64-apple-ios${WENDLOW_IOS_MINIMUM})
# No SDK, so nothing can be linked while CMake probes the compiler.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Freestanding C++: no hosted headers, no exceptions or RTTI (nothing on the
# phone side would catch them, and the runtime support lives in libc++abi,
# which we do not link), no guards around function-local statics (the
# deliverables initialise on the main thread; the guards live in libc++abi too).
list(TRANSFORM WENDLOW_IOS_ARCHITECTURES PREPEND "-arch " OUTPUT_VARIABLE _wendlow_ios_arch_flags)
list(JOIN _wendlow_ios_arch_flags " " _wendlow_ios_arch_flags)
set(CMAKE_C_FLAGS_INIT "${_wendlow_ios_arch_flags} -ffreestanding -nostdlibinc")
set(CMAKE_CXX_FLAGS_INIT "${_wendlow_ios_arch_flags} -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fno-threadsafe-statics")

# The clang-14 driver speaks to ld64 by the version it is told: from 520 on it
# passes -platform_version, the only form ld64.lld-14 accepts. No default
# libraries: every library comes from a stub, linked two-level (the default of
# ld64), and each binary is signed ad hoc, as iOS requires of every page it maps.
set(_wendlow_ios_link "-nostdlib --ld-path=${WENDLOW_IOS_LD} -mlinker-version=711 -Wl,-adhoc_codesign -Wno-unused-command-line-argument")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_wendlow_ios_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_wendlow_ios_link}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_wendlow_ios_link}")

# Look for nothing on this machine: its libraries and headers are for another system.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
